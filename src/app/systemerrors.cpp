/*
 * Recovers the error code behind a C library message by comparing the text with what
 * std::generic_category() says for each code in a table, then gives the Spanish sentence of the
 * row that matches.
 */
#include "app/systemerrors.h"

#include <cerrno>
#include <system_error>

namespace at28 {

namespace {

struct Reason {
    int code;
    const char* text;
};

// Only the code and the Spanish text are kept here, as the library's wording is asked for at each
// call. EFBIG and EOVERFLOW share a sentence on purpose of meaning: both tell of a file too large.
const Reason kReasons[] = {
    {ENOENT, "No existe el archivo o la carpeta"},
    {EACCES, "Permiso denegado"},
    {EPERM, "Operacion no permitida"},
    {EISDIR, "Es una carpeta, no un archivo"},
    {ENOTDIR, "Una parte de la ruta no es una carpeta"},
    {ENAMETOOLONG, "El nombre del archivo es demasiado largo"},
    {ELOOP, "Demasiados enlaces simbolicos en la ruta"},
    {EIO, "Error de entrada/salida"},
    {ENXIO, "No existe el dispositivo o la direccion"},
    {ENODEV, "No existe el dispositivo"},
    {EMFILE, "Hay demasiados archivos abiertos"},
    {ENFILE, "Hay demasiados archivos abiertos en el sistema"},
    {ENOMEM, "No queda memoria suficiente"},
    {EBUSY, "El dispositivo o el recurso esta ocupado"},
    {EAGAIN, "El recurso no esta disponible por el momento"},
    {EINVAL, "Argumento no valido"},
    {ENOSPC, "No queda espacio en el dispositivo"},
    {EROFS, "El sistema de archivos es de solo lectura"},
    {ETXTBSY, "El archivo esta en uso"},
    {EFBIG, "El archivo es demasiado grande"},
    {EOVERFLOW, "El archivo es demasiado grande"},
};

}  // namespace

QString spanishSystemError(const std::string& systemText)
{
    // The match is on the whole text, so a message with a file name or prefix added falls through
    // to the line below.
    for (const Reason& r : kReasons)
        if (std::generic_category().message(r.code) == systemText)
            return QString::fromUtf8(r.text);
    return QStringLiteral("Error del sistema: ") + QString::fromLocal8Bit(systemText.c_str());
}

}  // namespace at28
