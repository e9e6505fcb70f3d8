#pragma once
// The classic exchanges: blocks of "r" and "w" with a four-byte header, one
// byte each way per exchange, every echo looked at.

#include "link/commandframe.h"
#include "image/memoryimage.h"

namespace at28::commands {

// A byte read back for the verify: kept, and a line when it differs.
void compareByte(Session& s, int fileAddress, int position, std::uint8_t value, int read);
// One record as a write block: "w", the header and the data, echoes checked.
bool sendRecord(Session& s, const MemoryImage& image, const ImageRecord& r, Result& failure);
// One record as a read block: "r", the header and fillers that differ from
// the data, every byte that comes back compared with the file.
bool compareRecord(Session& s, const MemoryImage& image, const ImageRecord& r, Result& failure);
// Every cell a record puts on the line must be a byte.
bool sendable(const MemoryImage& image, const ImageRecord& r);

// The walk both file commands share: data records in file order up to the end
// cell; address records are passed over; a record no byte can carry (a
// negative count, or a negative cell read as an address byte once a malformed
// S-record has thrown the walk off its records) stops the walk.
template <class Send>
Result walkImage(Session& s, const MemoryImage& image, Send send)
{
    Result result;
    walkRecords(image, image.largovector, [&](const ImageRecord& r) {
        if (!sendable(image, r)) {
            result = Result::invalid(r.address & 0xFFFF);
            return false;
        }
        if (!r.isData())
            return true;
        if (s.host().stopRequested()) {
            result = Result::stopped(r.address & 0xFFFF);
            return false;
        }
        return send(s, image, r, result);
    });
    return result;
}

// The whole chip in 16-byte read blocks into out, replaced only when every
// byte came in.
Result lectura(Session& s, ReadImage& out);
// Rows 0..filamaxima as write blocks; bytesSent counts the data bytes sent.
Result grabaredit(Session& s, const EditorRows& rows, int& bytesSent);
// The file's records as write blocks, the last reply looked after.
Result classicGrabacion(Session& s, const MemoryImage& image);
// The file's records as read blocks compared with it.
Result classicVerificacion(Session& s, const MemoryImage& image);
// FF written into every byte through the record exchange, then the chip read back.
Result classicErased(Session& s, ReadImage& out);

// A few 16-byte read blocks, each of every slice of a smaller chip's size,
// before a program: `size` is the smallest such size whose every sampled
// slice repeated the first, 0 for none (or when the first slice's sample is
// of one value: an erased chip proves nothing). Stops at the first block that
// differs, so the right chip in the socket most often costs two blocks.
Result mirroredSize(Session& s, int& size);

}  // namespace at28::commands
