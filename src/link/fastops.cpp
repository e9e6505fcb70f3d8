#include "link/fastops.h"

#include "link/classicops.h"
#include "image/intelhexline.h"

#include <string>

namespace at28::commands {
namespace {

// The whole chip at the fast rate into `bytes`.
Result fastChip(Session& s, FastLink& fast, QByteArray& bytes, const std::function<void(int, int)>& progress)
{
    int reached = 0;
    const FastOutcome read = fast.readChip(bytes, [&](int done, int total) {
        reached = done * kPage;
        if (progress)
            progress(done, total);
        s.host().keepAlive();
    });
    return read.ok() ? Result{} : fastLoss(read, reached);
}

// Pages written by the board. A page the chip did not take is the chip's
// fault, told as the classic write tells its unconfirmed bytes; the others
// are written all the same.
Result fastPages(Session& s, FastLink& fast, const std::vector<FastPage>& pages,
                 const std::function<void(int, int)>& progress)
{
    int reached = 0;
    const FastOutcome written = fast.programPages(pages, [&](int done, int total) {
        reached = pages[std::size_t(done - 1)].page * kPage + kPage;
        progress(done, total);
        s.host().keepAlive();
    });
    for (int page : written.refused)
        s.noteRefusedPage(page * kPage, page * kPage + kPage - 1);
    const bool ended = written.result == FastOutcome::Lost || written.result == FastOutcome::Stopped;
    return ended ? fastLoss(written, reached) : Result{};
}

// The erase done by the board: every page to FF, pages already FF left alone.
// The board stops at a page the chip refuses: that page is the chip's fault,
// and the pages after it are written FF one by one.
Result fastBorrado(Session& s, FastLink& fast)
{
    s.setMaximum(chipPages(s.chip()));
    int reached = 0;
    const FastOutcome erased = fast.eraseChip([&](int done, int) {
        reached = done * kPage;
        s.setProgress(done);
        s.host().keepAlive();
    });
    // Unsupported only for a chip whose erase the board cannot run: it
    // ends as a board that stopped answering there.
    if (erased.result == FastOutcome::Lost || erased.result == FastOutcome::Unsupported)
        return fastLoss(erased, reached);
    if (erased.ok())
        return {};
    s.noteRefusedPage(erased.at * kPage, erased.at * kPage + kPage - 1);
    std::vector<FastPage> rest;
    for (int page = erased.at + 1; page < chipPages(s.chip()); ++page)
        rest.push_back({page, QByteArray(kPage, char(0xFF))});
    return fastPages(s, fast, rest, [&](int done, int) { s.setProgress(erased.at + 1 + done); });
}

}  // namespace

QString modeLine(bool fast, int baud)
{
    return (fast ? QStringLiteral("... Modo rapido a ") : QStringLiteral("... Modo clasico a "))
        + QString::number(baud) + QStringLiteral(" baudios");
}

// A fast operation that did not end well ends the command as a classic one
// that lost the board there; `reached` is where it had got to.
Result fastLoss(const FastOutcome& outcome, int reached)
{
    if (outcome.result == FastOutcome::Stopped)
        return Result::stopped(outcome.at * kPage);
    return Result::interrupted(outcome.at >= 0 ? outcome.at * kPage : reached);
}

// lectura at the fast rate: the read image and its Intel HEX lines as the
// classic read leaves them.
Result fastLectura(Session& s, FastLink& fast, ReadImage& out)
{
    const int blocks = chipBlocks(s.chip());
    s.setMaximum(blocks);
    QByteArray bytes;
    const Result read = fastChip(s, fast, bytes, [&s, blocks](int done, int total) {
        // As the classic read: the bar stands at the last block's index.
        s.setProgress(done * blocks / total - 1);
        s.host().setStatus(QString::number(done * kPage) + QStringLiteral("  Bytes leidos"));
    });
    if (read.outcome != CommandOutcome::Completed)
        return read;
    s.host().setStatus(wholeChipRead(s.chip()));
    keepChipRead(s.chip(), bytes, out);
    return {};
}

void keepChipRead(const chip::Chip& chip, const QByteArray& bytes, ReadImage& out)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    std::string text;
    const int size = int(chip.bytes);
    text.reserve(std::size_t(size / kBlockSize) * kIntelLineChars);
    for (int address = 0; address < size; address += kBlockSize)
        text += intelHexLine(address, data + address);
    std::copy(data, data + size, out.vectorleido.begin());
    out.textoleido = std::move(text);
}

// The file's bytes by chip cell (-1 where it has none), as grabar's record
// walk would write them; false when the walk would stop at a record it cannot
// send, which the classic walk reports where it stops.
bool fileCells(const MemoryImage& image, const chip::Chip& chip, std::vector<int>& cells)
{
    cells.assign(chip.bytes, -1);
    bool whole = true;
    walkRecords(image, image.largovector, [&](const ImageRecord& r) {
        if (!sendable(image, r))
            return whole = false;
        if (!r.isData())
            return true;
        const int address = chipAddress(chip, r.address);
        const int first = r.firstDataCell();
        for (int k = 0; k < r.count; ++k)
            cells[std::size_t(chipAddress(chip, address + k))] = std::uint8_t(image.vector[first + k]);
        return true;
    });
    return whole;
}

// grabacion at the fast rate: every page the file touches, whole. Bytes of a
// page the file leaves out keep what the chip holds, read first, as the
// classic write blocks leave them.
Result fastGrabacion(Session& s, FastLink& fast, const std::vector<int>& cells, int maximum)
{
    std::vector<int> touched;
    bool partial = false;
    for (int page = 0; page < chipPages(s.chip()); ++page) {
        const auto begin = cells.begin() + page * kPage;
        const auto covered = std::count_if(begin, begin + kPage, [](int v) { return v >= 0; });
        if (covered > 0)
            touched.push_back(page);
        partial = partial || (covered > 0 && covered < kPage);
    }
    QByteArray chip(int(s.chip().bytes), char(0xFF));
    if (partial) {
        const Result read = fastChip(s, fast, chip, {});
        if (read.outcome != CommandOutcome::Completed)
            return read;
    }
    std::vector<FastPage> pages;
    for (int page : touched) {
        FastPage p{page, chip.mid(page * kPage, kPage)};
        for (int k = 0; k < kPage; ++k)
            if (cells[std::size_t(page * kPage + k)] >= 0)
                p.bytes[k] = char(cells[std::size_t(page * kPage + k)]);
        pages.push_back(std::move(p));
    }
    s.setMaximum(maximum);
    const Result written = fastPages(s, fast, pages, [&](int done, int total) {
        s.setProgress(done * maximum / total);
    });
    return written.outcome == CommandOutcome::Completed ? s.programmed() : written;
}

// verificacion at the fast rate: the chip read whole, then compared on this
// side record by record, so every difference is named as the classic verify
// names it.
Result fastVerificacion(Session& s, FastLink& fast, const MemoryImage& image)
{
    s.setMaximum(image.largovector);
    QByteArray chip;
    const Result read = fastChip(s, fast, chip, {});
    if (read.outcome != CommandOutcome::Completed)
        return read;
    return walkImage(s, image, [&chip](Session& session, const MemoryImage& file, const ImageRecord& r, Result&) {
        const int address = session.chipAddress(r.address);
        const int first = r.firstDataCell();
        for (int q = first; q < first + r.count; ++q) {
            const int position = session.chipAddress(address + (q - first));
            compareByte(session, (r.address + (q - first)) % kAddressSpace, position, std::uint8_t(file.vector[q]),
                        std::uint8_t(chip.at(position)));
            session.setProgress(q + 3);
        }
        return true;
    });
}

// The erase done by the board, then the chip read back as the classic erase
// reads it; the board confirms nothing byte by byte, the read-back does.
Result fastErased(Session& s, FastLink& fast, ReadImage& out)
{
    const Result erased = fastBorrado(s, fast);
    const Result read = erased.outcome == CommandOutcome::Completed ? fastLectura(s, fast, out) : erased;
    fast.leaveFast();
    return read;
}

// The blank check done by the board; the chip is read too, so that the grids
// and a later save show it as after the classic check. `counted` is the
// board's own count.
Result fastBlank(Session& s, FastLink& fast, ReadImage& out, NotBlank& counted)
{
    const BlankCheck check = fast.blankCheck();
    Result result = check.outcome.ok() ? fastLectura(s, fast, out) : fastLoss(check.outcome, 0);
    fast.leaveFast();
    counted.count = check.notBlank;
    counted.first = check.firstAddress;
    return result;
}

}  // namespace at28::commands
