# What scripts/run relies on in a built tree (cmake -DBUILD_DIR=... -DBIN_DIR=...
# -P runtargets.cmake): each program it may start is on the configure step's
# list of targets exactly when this tree builds it, and the help pages the
# window opens stand beside the program.
file(STRINGS ${BUILD_DIR}/targets.txt targets)
foreach(program at28prog at28sim at28sim-avr)
  list(FIND targets ${program} at)
  set(listed FALSE)
  if(at GREATER -1)
    set(listed TRUE)
  endif()
  set(built FALSE)
  if(EXISTS ${BIN_DIR}/${program})
    set(built TRUE)
  endif()
  if(NOT listed STREQUAL built)
    message(FATAL_ERROR "${program}: built ${built}, on targets.txt ${listed}")
  endif()
endforeach()
foreach(page index grabar leer editar)
  if(NOT EXISTS ${BIN_DIR}/help/${page}.md)
    message(FATAL_ERROR "no help/${page}.md beside ${BIN_DIR}/at28prog")
  endif()
endforeach()
