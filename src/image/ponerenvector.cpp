#include "image/memoryimage.h"

namespace at28 {

// The first character alone chooses the reader; the extension plays no part.
ReadOutcome ponerenvector(MemoryImage& image)
{
    const std::string& text = image.textoarchivo;
    if (text.size() > kMaxFileBytes)
        return ReadOutcome::TooLarge;
    if (text.empty())
        return ReadOutcome::Empty;
    if (text.front() == ':')
        return cargarhex(image);
    if (text.front() == 'S')
        return cargarmotorola(image);
    return ReadOutcome::UnknownFormat;
}

}  // namespace at28
