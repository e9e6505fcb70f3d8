#include "link/classicops.h"

#include "image/codepages.h"
#include "image/intelhexline.h"

#include <map>
#include <memory>

namespace at28::commands {
namespace {

// "Enviando..." + hex + "H" for each byte value, built once: the status is set
// on every exchange of a programming run.
const QString& enviandoHex(std::uint8_t value)
{
    static const std::array<QString, 256> table = [] {
        std::array<QString, 256> t;
        for (int v = 0; v < 256; ++v)
            t[v] = QStringLiteral("Enviando...") + qs(hexText(v)) + QLatin1Char('H');
        return t;
    }();
    return table[value];
}

// The cell's bytes drawn as the character grid draws them.
QString enviandoCell(const QByteArray& cell)
{
    static const std::array<QString, 256> table = [] {
        std::array<QString, 256> t;
        for (int v = 0; v < 256; ++v)
            t[v] = QStringLiteral("Enviando... ") + QChar(cp437Char(std::uint8_t(v)));
        return t;
    }();
    if (cell.size() == 1)
        return table[std::uint8_t(cell.at(0))];
    QString text = QStringLiteral("Enviando... ");
    for (char c : cell)
        text += QChar(cp437Char(std::uint8_t(c)));
    return text;
}

// Characters from..from+1 of an address cell read as hexadecimal, as the
// editor's address column holds four digits.
int hexPair(const QByteArray& text, int from)
{
    const auto size = std::clamp<qsizetype>(text.size() - from, 0, 2);
    return int(hexValue(std::string_view(text.constData() + std::min<qsizetype>(from, text.size()), size)));
}

// One record as a block: the command, then its header and data cells, one
// exchange each, the header carrying the chip address the data goes to.
// onByte(cell, value) runs after each header byte, onData(cell, position,
// value, reply) takes each data byte's answer. A time-out on a data byte ends
// the block at that byte's chip address.
template <class OnByte, class OnData>
bool exchangeRecord(Session& s, const MemoryImage& image, const ImageRecord& r, std::uint8_t command,
                    Result& failure, OnByte onByte, OnData onData)
{
    const int address = s.chipAddress(r.address);
    const std::uint8_t header[kHeaderBytes] = {std::uint8_t(r.count), std::uint8_t(address >> 8),
                                               std::uint8_t(address & 0xFF), std::uint8_t(r.type)};
    if (!s.blockHeader(command, header, address, failure,
                       [&](int k) { onByte(r.cell + k, header[k]); }))
        return false;
    const int first = r.firstDataCell();
    for (int q = first; q < first + r.count; ++q) {
        const auto value = std::uint8_t(image.vector[q]);
        const int position = s.chipAddress(address + (q - first));
        const std::uint8_t sent = command == kReadBlock ? s.fillerOtherThan(value) : value;
        const Reply reply = s.exchange(sent);
        if (!s.single(reply, position, failure) || !onData(q, position, value, sent, reply, failure))
            return false;
    }
    return true;
}


// The whole chip as an image of data records of 16 FF, one per block, so
// the erase writes through the same record exchange as "Gravar", echoes
// checked.
std::unique_ptr<MemoryImage> erasedImage(const chip::Chip& chip)
{
    auto m = std::make_unique<MemoryImage>(int(chip.bytes));
    int p = 0;
    for (int block = 0; block < chipBlocks(chip); ++block) {
        const int address = block * kBlockSize;
        m->vector[p++] = kBlockSize;
        m->vector[p++] = std::int16_t(address >> 8);
        m->vector[p++] = std::int16_t(address & 0xFF);
        m->vector[p++] = 0;
        int sum = kBlockSize + (address >> 8) + (address & 0xFF);
        for (int j = 0; j < kBlockSize; ++j) {
            m->vector[p++] = 0xFF;
            sum += 0xFF;
        }
        m->vector[p++] = std::int16_t((-sum) & 0xFF);  // checksum cell
        m->vector[p++] = 0;                            // separator cell
    }
    m->vector[p] = 0;  // end cell
    m->largovector = p;
    return m;
}

}  // namespace

// One record as a write block: "w", the header and the data, echoes checked.
bool sendRecord(Session& s, const MemoryImage& image, const ImageRecord& r, Result& failure)
{
    return exchangeRecord(
        s, image, r, kWriteBlock, failure,
        [&s](int q, std::uint8_t value) {
            s.host().setStatus(enviandoHex(value));
            s.setProgress(q + 5);
        },
        [&s](int q, int position, std::uint8_t value, std::uint8_t, const Reply& reply, Result&) {
            s.host().setStatus(enviandoHex(value));
            s.checkEcho(position, value, reply);
            s.setProgress(q + 5);
            return true;
        });
}

// A byte read back for the verify: kept, and a line when it differs.
void compareByte(Session& s, int fileAddress, int position, std::uint8_t value, int read)
{
    s.noteRead(position, read);
    s.noteCompared();
    if (read != value) {
        s.noteDifference(fileAddress, position);
        const QString rest = hex4(position) + QStringLiteral("  Buffer = ") + hex2(value)
                             + QStringLiteral("   Leido = ") + hex2(read);
        s.host().setStatus(QStringLiteral("error.. Direccion = ") + rest);
        s.host().appendLog(kMismatchIndent + rest);
    }
}

// One record as a read block: "r", the header and fillers that differ from
// the data, every byte that comes back compared with the file.
bool compareRecord(Session& s, const MemoryImage& image, const ImageRecord& r, Result& failure)
{
    return exchangeRecord(
        s, image, r, kReadBlock, failure, [&s](int q, std::uint8_t) { s.setProgress(q + 3); },
        [&s, &r](int q, int position, std::uint8_t value, std::uint8_t sent, const Reply& reply, Result& echo) {
            compareByte(s, (r.address + (q - r.firstDataCell())) % kAddressSpace, position, value,
                        reply.firstByte());
            s.setProgress(q + 3);
            if (s.echoed(sent, reply))
                echo = Result::echo();
            return echo.outcome == CommandOutcome::Completed;
        });
}

// Every cell a record puts on the line must be a byte.
bool sendable(const MemoryImage& image, const ImageRecord& r)
{
    if (r.count < 0)
        return false;
    const int last = r.lastBlockCell();
    if (last >= image.cells())
        return false;
    for (int q = r.cell; q <= last; ++q)
        if (image.vector[q] < 0)
            return false;
    return true;
}

// lectura: the chip's blocks of 16 into a scratch copy; `out` is only replaced once
// every byte came in, so an interrupted read keeps the last good one.
// The replies to "c", "r" and the header are not data, but a time-out on any
// of them ends the read too: the late byte would be taken as the reply to the
// next exchange, and every byte after it stored one address too far on.
Result lectura(Session& s, ReadImage& out)
{
    Result failure;
    if (!s.single(s.exchange(kProbe), 0, failure))
        return failure;
    const int blocks = chipBlocks(s.chip());
    s.setMaximum(blocks);
    std::vector<std::uint8_t> bytes(s.chip().bytes);
    std::string text;
    text.reserve(std::size_t(blocks) * kIntelLineChars);
    for (int block = 0; block < blocks; ++block) {
        const int address = block * kBlockSize;
        if (s.host().stopRequested())
            return Result::stopped(address);
        const std::uint8_t header[kHeaderBytes] = {kBlockSize, std::uint8_t(address >> 8),
                                                   std::uint8_t(address & 0xFF), 0};
        if (!s.blockHeader(kReadBlock, header, address, failure, [](int) {}))
            return failure;
        for (int j = 0; j < kBlockSize; ++j) {
            const std::uint8_t filler = s.filler();
            const Reply reply = s.exchange(filler);
            if (!s.single(reply, address + j, failure))
                return failure;
            if (s.echoed(filler, reply))
                return Result::echo();
            bytes[address + j] = std::uint8_t(reply.firstByte());
            s.host().setStatus(QString::number(address + j + 1) + QStringLiteral("  Bytes leidos"));
        }
        text += intelHexLine(address, &bytes[address]);
        s.setProgress(block);
    }
    const Result last = s.lastReply(true);
    if (last.outcome != CommandOutcome::Completed)
        return last;
    s.host().setStatus(wholeChipRead(s.chip()));
    std::copy(bytes.begin(), bytes.end(), out.vectorleido.begin());
    out.textoleido = std::move(text);
    return {};
}

// grabaredit: rows 0..filamaxima as write blocks, addresses from the address
// grid, bytes from the character grid, every echo checked.
Result grabaredit(Session& s, const EditorRows& rows, int& bytesSent)
{
    const int lastRow = rows.filamaxima();
    s.setMaximum((lastRow + 1) * kBlockSize);
    for (int row = 0; row <= lastRow; ++row) {
        const QByteArray t = rows.addressCell(row);
        const int ah = hexPair(t, 0);
        const int al = hexPair(t, 2);
        const int address = ah * 256 + al;
        if (s.host().stopRequested())
            return Result::stopped(address);
        const std::uint8_t header[kHeaderBytes] = {kBlockSize, std::uint8_t(ah), std::uint8_t(al), 0};
        Result failure;
        if (!s.blockHeader(kWriteBlock, header, address, failure, [](int) {}))
            return failure;
        for (int col = 0; col < kBlockSize; ++col) {
            const QByteArray cell = rows.charCell(row, col);
            const int position = s.chipAddress(address + col);
            const Reply reply = s.exchange(cell);
            if (reply.timedOut)
                return Result::interrupted(position);
            if (reply.bytes.size() > std::max<qsizetype>(cell.size(), 1))
                return Result::extraReply(position);
            s.host().setStatus(enviandoCell(cell));
            const int sent = cell.isEmpty() ? -1 : int(std::uint8_t(cell.at(0)));
            s.checkEcho(position, sent, reply);
            ++bytesSent;
            s.setProgress(bytesSent);
        }
    }
    const Result last = s.lastReply(false);
    return last.outcome == CommandOutcome::Completed ? s.programmed() : last;
}

// The classic write walk, its last reply looked after.
Result classicGrabacion(Session& s, const MemoryImage& image)
{
    s.setMaximum(image.largovector + 2);
    Result walked = walkImage(s, image, sendRecord);
    if (walked.outcome == CommandOutcome::Completed)
        walked = s.lastReply(false);
    return walked.outcome == CommandOutcome::Completed ? s.programmed() : walked;
}

// The classic verify walk: the read's own "c" first, and one at the end.
Result classicVerificacion(Session& s, const MemoryImage& image)
{
    s.setMaximum(image.largovector);
    Result failure;
    if (!s.single(s.exchange(kProbe), 0, failure))
        return failure;
    const Result walked = walkImage(s, image, compareRecord);
    return walked.outcome == CommandOutcome::Completed ? s.lastReply(true) : walked;
}

// The classic erase: FF written through the record exchange, then the chip
// read back.
Result classicErased(Session& s, ReadImage& out)
{
    const auto image = erasedImage(s.chip());
    const MemoryImage& erased = *image;
    s.setMaximum(erased.largovector + 2);
    Result written = walkImage(s, erased, sendRecord);
    if (written.outcome == CommandOutcome::Completed)
        written = s.lastReply(false);
    if (written.outcome != CommandOutcome::Completed)
        return written;
    return lectura(s, out);
}

namespace {

using SampleBlock = std::array<std::uint8_t, kBlockSize>;

// Where in a slice the sample looks: its first and last blocks, where a
// program starts and a processor's vectors end, and two between.
std::array<int, 4> sampleOffsets(int slice)
{
    const auto block = [](int at) { return at / kBlockSize * kBlockSize; };
    return {0, block(slice / 3), block(2 * slice / 3), slice - kBlockSize};
}

// The sizes of the offered chips smaller than `chip`, largest first.
std::vector<int> smallerSizes(const chip::Chip& chip)
{
    std::vector<int> sizes;
    for (const chip::Chip* c : chip::offered())
        if (c->bytes < chip.bytes && std::find(sizes.begin(), sizes.end(), int(c->bytes)) == sizes.end())
            sizes.push_back(int(c->bytes));
    std::sort(sizes.rbegin(), sizes.rend());
    return sizes;
}

// The sampled blocks, each read once however many slices compare with it.
class Sample {
public:
    explicit Sample(Session& s) : m_s(s) {}

    const SampleBlock* at(int address, Result& failure)
    {
        const auto known = m_blocks.find(address);
        if (known != m_blocks.end())
            return &known->second;
        SampleBlock bytes{};
        if (!read(address, bytes, failure))
            return nullptr;
        return &m_blocks.emplace(address, bytes).first->second;
    }

    // Whether every sampled slice of `slice` bytes up to `span` repeats the
    // first, whose sample must not be of one value; false with a failure too.
    bool repeats(int slice, int span, Result& failure)
    {
        const auto offsets = sampleOffsets(slice);
        // The right chip in the socket most often differs at once: two blocks.
        const SampleBlock* head = at(offsets[0], failure);
        const SampleBlock* next = head ? at(slice + offsets[0], failure) : nullptr;
        if (!next || *next != *head)
            return false;
        std::vector<const SampleBlock*> first;
        for (const int offset : offsets) {
            first.push_back(at(offset, failure));
            if (!first.back())
                return false;
        }
        const std::uint8_t one = first.front()->front();
        if (std::all_of(first.begin(), first.end(), [one](const SampleBlock* b) {
                return std::all_of(b->begin(), b->end(), [one](std::uint8_t v) { return v == one; });
            }))
            return false;
        for (int base = slice; base < span; base += slice)
            for (std::size_t k = 0; k < offsets.size(); ++k) {
                const SampleBlock* block = at(base + offsets[k], failure);
                if (!block || *block != *first[k])
                    return false;
            }
        return true;
    }

private:
    bool read(int address, SampleBlock& bytes, Result& failure)
    {
        if (m_s.host().stopRequested()) {
            failure = Result::stopped(address);
            return false;
        }
        const std::uint8_t header[kHeaderBytes] = {kBlockSize, std::uint8_t(address >> 8),
                                                   std::uint8_t(address & 0xFF), 0};
        if (!m_s.blockHeader(kReadBlock, header, address, failure, [](int) {}))
            return false;
        for (int j = 0; j < kBlockSize; ++j) {
            const std::uint8_t filler = m_s.filler();
            const Reply reply = m_s.exchange(filler);
            if (!m_s.single(reply, address + j, failure))
                return false;
            if (m_s.echoed(filler, reply)) {
                failure = Result::echo();
                return false;
            }
            bytes[std::size_t(j)] = std::uint8_t(reply.firstByte());
        }
        return true;
    }

    Session& m_s;
    std::map<int, SampleBlock> m_blocks;
};

}  // namespace

// A smaller chip's mirror of 2 KB is one of 8 KB too: each size is sampled
// only within the larger one already seen to repeat.
Result mirroredSize(Session& s, int& size)
{
    size = 0;
    Result failure;
    if (!s.single(s.exchange(kProbe), 0, failure))
        return failure;
    Sample sample(s);
    int span = int(s.chip().bytes);
    for (const int slice : smallerSizes(s.chip())) {
        if (!sample.repeats(slice, span, failure))
            break;
        size = span = slice;
    }
    if (failure.outcome != CommandOutcome::Completed)
        return failure;
    return s.lastReply(true);
}

}  // namespace at28::commands
