#include "link/fastlink.h"

#include "link/commandhost.h"

#include "firmware/protocol.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>
#include <deque>

namespace at28 {
namespace {

constexpr int kClassicBaud = 9600;
constexpr int kBlock = AT28_PAGE_SIZE;
constexpr int kBlockReply = 1 + kBlock + 2;  // "D", the bytes, the CRC
// Blocks asked for at once, and requests on their way: small enough that
// what is in flight fits any driver's buffer, large enough that the line
// never waits for a request.
constexpr int kBlocksPerRequest = 16;
constexpr int kRequestsInFlight = 2;
constexpr int kTries = 4;  // of one block, page or frame

// How long a reply may take. Generous: the simulated board may run behind
// real time on a loaded machine, and a wait that ends early only costs a
// repeat, one that ends late only time.
constexpr int kReplyMs = 1000;
constexpr int kPageMs = 1000;  // a page write, the unlock and a second write included
constexpr int kEraseStepMs = 1000;
constexpr int kSegmentBytes = 65536;
constexpr int kBlankMs = 3000;  // for each 64 KB the board reads through, the chip's own check
constexpr int kSyncMs = 1000;
// The board drops an unfinished frame after AT28_FRAME_TICKS of quiet; a
// line quiet this long is in step again.
constexpr int kResyncQuietMs = (AT28_FRAME_TICKS + 2) * AT28_TICK_MS;
// Longer than the board's own quiet second, after which it is back at 9600.
constexpr int kBackToClassicMs = kBoardQuietMs + kQuietMarginMs;
static_assert(kBoardQuietMs == AT28_QUIET_TICKS * AT28_TICK_MS, "the host waits out the firmware's quiet second");
constexpr int kPollMsFast = 1;
// After the reply that announces a rate change the board still has to see
// it leave its UART before it changes; the host, which hears it only once it
// has left, waits this long before it speaks at the new rate.
constexpr int kSettleMs = AT28_SETTLE_MS;

struct RateCode {
    int baud;
    std::uint8_t code;
};
constexpr RateCode kRates[] = {{250000, AT28_RATE_250K}, {500000, AT28_RATE_500K}, {1000000, AT28_RATE_1M}};

int codeFor(int baud)
{
    for (const RateCode& r : kRates)
        if (r.baud == baud)
            return r.code;
    return -1;
}

std::uint16_t crcOf(const QByteArray& bytes, std::uint16_t crc = 0xFFFF)
{
    for (char c : bytes)
        crc = at28_crc16_update(crc, std::uint8_t(c));
    return crc;
}

std::uint16_t crcAt(const QByteArray& bytes, int at)
{
    return std::uint16_t(std::uint8_t(bytes.at(at)) << 8 | std::uint8_t(bytes.at(at + 1)));
}

// The page a version 1 progress byte of the erase names; -1 for any other.
int narrowErasedPage(char byte)
{
    const auto value = std::uint8_t(byte);
    return (value & AT28_V1_ERASED_PAGE) != 0 ? value & ~AT28_V1_ERASED_PAGE : -1;
}

int threeBytes(const QByteArray& bytes, int at)
{
    return std::uint8_t(bytes.at(at)) << 16 | std::uint8_t(bytes.at(at + 1)) << 8 | std::uint8_t(bytes.at(at + 2));
}

QByteArray markerBlock(std::uint16_t nonce)
{
    QByteArray data(reinterpret_cast<const char*>(at28_marker), AT28_MARKER_SIZE);
    data += char(nonce >> 8);
    data += char(nonce & 0xFF);
    data += QByteArray(AT28_PROBE_COUNT - data.size(), '\0');
    return data;
}

}  // namespace

bool BoardInfo::offers(int baud) const
{
    const int code = codeFor(baud);
    return ours && code > 0 && (capabilities & (1 << (code - 1))) != 0;
}

bool BoardInfo::canProtect() const
{
    return ours && (capabilities & AT28_CAN_PROTECT) != 0;
}

FastLink::FastLink(Line& line, CommandHost* host)
    : m_line(line), m_host(host), m_classic(line, host), m_pages(AT28_PAGES)
{
}

// --- classic -----------------------------------------------------------------

std::uint8_t FastLink::classicByte(std::uint8_t byte)
{
    return std::uint8_t(m_classic.comunicar(byte).firstByte());
}

// The replies to the marker's eight bytes are the chip's, for any board;
// the next eight are ours only if their CRC, which covers our nonce, holds.
// No board answers the whole block with the bytes it was sent: the chip
// would have to hold the marker and this nonce, which changes every time.
BoardInfo FastLink::detect()
{
    BoardInfo info;
    const std::uint16_t nonce = std::uint16_t(QRandomGenerator::global()->generate());
    const QByteArray data = markerBlock(nonce);
    const int address = probeAddress(m_pages * kBlock);
    const QByteArray block = QByteArray(1, 'r') + char(AT28_PROBE_COUNT) + char(address >> 8) + char(address & 0xFF)
        + char(AT28_PROBE_TYPE) + data;
    QByteArray replies;
    bool echoed = true;
    for (char c : block) {
        const Reply reply = m_classic.comunicar(std::uint8_t(c));
        echoed = echoed && reply.bytes == QByteArray(1, c);
        replies += char(reply.firstByte());
    }
    info.echo = echoed;
    const QByteArray answer = replies.mid(block.size() - AT28_MARKER_SIZE);
    const QByteArray covered = data.left(AT28_MARKER_SIZE + AT28_NONCE_SIZE) + answer.left(6);
    if (!answer.startsWith("a28") || crcOf(covered) != crcAt(answer, 6))
        return info;
    info.ours = true;
    info.versionMajor = std::uint8_t(answer.at(3));
    info.versionMinor = std::uint8_t(answer.at(4));
    info.capabilities = std::uint8_t(answer.at(5));
    m_version = info.versionMajor;
    return info;
}

bool FastLink::classicProbe()
{
    return m_classic.comunicar(std::uint8_t('c')).text() == "c";
}

// --- the line in fast mode -------------------------------------------------------

void FastLink::sendFrame(char letter, const QByteArray& fields)
{
    QByteArray frame = letter + fields;
    const std::uint16_t crc = crcOf(frame);
    frame += char(crc >> 8);
    frame += char(crc & 0xFF);
    m_line.write(frame);
}

// Waits for n bytes at most timeoutMs from now; what came stays for later.
bool FastLink::take(int n, QByteArray& out, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_rx.size() < n) {
        if (m_host)
            m_host->keepAlive();
        if (m_line.broken() || deadline.hasExpired())
            return false;
        m_rx += m_line.poll(kPollMsFast);
    }
    out = m_rx.left(n);
    m_rx.remove(0, n);
    return true;
}

// After a reply that was not what the frame asks for: whatever is still
// coming is dropped until the line has been quiet long enough for the board
// to have dropped an unfinished frame too.
void FastLink::resync()
{
    m_rx.clear();
    QDeadlineTimer quiet(kResyncQuietMs);
    const QDeadlineTimer giveUp(kBackToClassicMs);
    while (!quiet.hasExpired() && !giveUp.hasExpired() && !m_line.broken()) {
        if (m_host)
            m_host->keepAlive();
        if (!m_line.poll(kPollMsFast).isEmpty())
            quiet.setRemainingTime(kResyncQuietMs);
    }
}

// Both ends to 9600 on their own: the board after its quiet second.
void FastLink::backToClassic()
{
    m_line.setRate(kClassicBaud);
    m_fast = false;
    m_baud = kClassicBaud;
    const QDeadlineTimer quiet(kBackToClassicMs);
    while (!quiet.hasExpired() && !m_line.broken()) {
        if (m_host)
            m_host->keepAlive();
        m_line.poll(kPollMsFast);
    }
    m_rx.clear();
}

FastOutcome FastLink::notFast()
{
    FastOutcome outcome;
    outcome.result = FastOutcome::Lost;
    return outcome;
}

FastOutcome FastLink::lost()
{
    backToClassic();
    FastOutcome outcome;
    outcome.result = FastOutcome::Lost;
    return outcome;
}

FastLink::Entered FastLink::enterFast(int baud)
{
    const int code = codeFor(baud);
    if (code < 0 || m_fast)
        return m_fast ? Entered::Fast : Entered::Refused;
    if (classicByte(AT28_SWITCH) != AT28_SWITCH)
        return Entered::Refused;
    if (classicByte(std::uint8_t(code)) != code)
        return Entered::Refused;
    const std::uint8_t answer = classicByte(std::uint8_t(~code));
    if (answer == AT28_REFUSE)
        return Entered::Refused;
    m_rx.clear();
    if (answer == AT28_ACCEPT && m_line.setRate(baud)) {
        settle();
        m_line.write(QByteArray("\x55\x5A", 2));
        QByteArray confirmed;
        if (take(2, confirmed, kSyncMs) && std::uint8_t(confirmed.at(0)) == AT28_SYNCED &&
            confirmed.at(1) == char(code)) {
            m_fast = true;
            m_baud = baud;
            return Entered::Fast;
        }
    }
    backToClassic();
    return classicProbe() ? Entered::FellBack : Entered::Lost;
}

void FastLink::setChipBytes(int bytes)
{
    m_pages = bytes / kBlock;
}

int FastLink::mostBytes() const
{
    return wide() ? 1 << AT28_ADDRESS_LINES : AT28_V1_MOST_BYTES;
}

// A board of another make hears nothing outside the chip it serves.
int FastLink::probeAddress(int bytes)
{
    return bytes < AT28_PROBE_ADDRESS + AT28_PROBE_COUNT ? bytes - AT28_PROBE_COUNT : AT28_PROBE_ADDRESS;
}

bool FastLink::wide() const
{
    return m_version >= AT28_VERSION_MAJOR;
}

// A block, page or sector number as the board's layout has it.
QByteArray FastLink::number(int n) const
{
    QByteArray field;
    if (wide())
        field += char(n >> 8);
    field += char(n & 0xFF);
    return field;
}

int FastLink::numberAt(const QByteArray& bytes, int at) const
{
    return wide() ? crcAt(bytes, at) : std::uint8_t(bytes.at(at));
}

std::uint16_t FastLink::blockCrc(int block, const QByteArray& bytes) const
{
    return crcOf(bytes, crcOf(number(block)));
}

FastLink::Chosen FastLink::chooseChip(std::uint8_t code)
{
    if (!m_fast)
        return Chosen::Lost;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sendFrame(AT28_CHOOSE, QByteArray(1, char(code)));
        QByteArray status;
        const bool answered = take(2, status, kReplyMs);
        if (answered && status.at(0) == AT28_UNKNOWN_REPLY) {
            // One "?" for each byte of the frame: let them all go by.
            resync();
            return Chosen::NoFrame;
        }
        if (answered && std::uint8_t(status.at(1)) == code && status.at(0) == AT28_OK)
            return Chosen::Ok;
        if (answered && std::uint8_t(status.at(1)) == code && status.at(0) == AT28_FAILED)
            return Chosen::NotKnown;
        ++m_repeats.frames;
        resync();
    }
    lost();
    return Chosen::Lost;
}

bool FastLink::leaveFast()
{
    if (!m_fast)
        return true;
    sendFrame(AT28_LEAVE);
    QByteArray status;
    if (!take(2, status, kReplyMs) || status.at(0) != AT28_OK) {
        backToClassic();
        return false;
    }
    m_line.setRate(kClassicBaud);
    m_fast = false;
    m_baud = kClassicBaud;
    m_rx.clear();
    settle();
    return true;
}

void FastLink::settle()
{
    const QDeadlineTimer settled(kSettleMs);
    while (!settled.hasExpired())
        m_rx += m_line.poll(kPollMsFast);
}

// --- reading -------------------------------------------------------------------

// One block of a read reply. Misplaced: its CRC holds for another block
// (one sent twice, or one the stream skipped), so what follows is out of step
// too; Spoilt: it holds for none, a byte went wrong on the way.
FastLink::Block FastLink::takeBlock(int block, QByteArray& out, int first)
{
    QByteArray reply;
    if (!take(kBlockReply, reply, kReplyMs) || reply.at(0) != AT28_DATA)
        return Block::OutOfStep;
    const QByteArray bytes = reply.mid(1, kBlock);
    const std::uint16_t crc = crcAt(reply, 1 + kBlock);
    if (blockCrc(block, bytes) == crc) {
        out.replace((block - first) * kBlock, kBlock, bytes);
        return Block::Good;
    }
    for (int other = 0; other < m_pages; ++other)
        if (other != block && blockCrc(other, bytes) == crc)
            return Block::Misplaced;
    return Block::Spoilt;
}

// Asked before each new request or page: what is already in flight is
// always taken in, so the board ends between two frames.
bool FastLink::stopAsked() const
{
    return m_host && m_host->stopRequested();
}

namespace {

FastOutcome stoppedAt(int at)
{
    FastOutcome stopped;
    stopped.result = FastOutcome::Stopped;
    stopped.at = at;
    return stopped;
}

}  // namespace

FastOutcome FastLink::readChip(QByteArray& chip, const Progress& progress)
{
    return readBlocks(0, m_pages, chip, progress);
}

FastOutcome FastLink::readBlocks(int firstBlock, int count, QByteArray& out, const Progress& progress)
{
    if (!m_fast)
        return notFast();
    out = QByteArray(count * kBlock, char(0xFF));
    const int end = firstBlock + count;
    std::deque<ReadRequest> toSend;
    for (int first = firstBlock; first < end; first += kBlocksPerRequest)
        toSend.push_back({first, std::min(kBlocksPerRequest, end - first)});
    std::deque<ReadRequest> inFlight;
    std::vector<int> tries(m_pages, 0);
    int done = 0;
    int stopped = -1;
    while (!toSend.empty() || !inFlight.empty()) {
        if (stopped < 0 && !toSend.empty() && stopAsked())
            stopped = toSend.front().first;
        if (stopped >= 0)
            toSend.clear();
        if (inFlight.empty() && toSend.empty())
            break;
        while (!toSend.empty() && int(inFlight.size()) < kRequestsInFlight) {
            const ReadRequest r = toSend.front();
            toSend.pop_front();
            sendFrame(AT28_READ, number(r.first) + char(r.count));
            inFlight.push_back(r);
        }
        ReadRequest& r = inFlight.front();
        const Block taken = takeBlock(r.first, out, firstBlock);
        if (taken == Block::OutOfStep || taken == Block::Misplaced) {
            // Out of step: everything asked for and not yet in is asked again.
            if (++tries[r.first] >= kTries)
                return lost();
            ++m_repeats.frames;
            resync();
            for (auto it = inFlight.rbegin(); it != inFlight.rend(); ++it)
                toSend.push_front(*it);
            inFlight.clear();
            continue;
        }
        const int block = r.first;
        ++r.first;
        if (--r.count == 0)
            inFlight.pop_front();
        if (taken == Block::Spoilt) {
            if (++tries[block] >= kTries) {
                resync();  // the rest of what was asked for is still coming
                FastOutcome failed;
                failed.result = FastOutcome::Failed;
                failed.at = block;
                return failed;
            }
            ++m_repeats.blocks;
            toSend.push_back({block, 1});
            continue;
        }
        if (progress)
            progress(++done, count);
    }
    return stopped < 0 ? FastOutcome{} : stoppedAt(stopped);
}

// --- programming -----------------------------------------------------------------

FastOutcome FastLink::programChip(const QByteArray& chip, const Progress& progress)
{
    std::vector<FastPage> pages;
    for (int page = 0; page < m_pages; ++page)
        pages.push_back({page, chip.mid(page * kBlock, kBlock)});
    return programPages(pages, progress);
}

FastOutcome FastLink::programPages(const std::vector<FastPage>& pages, const Progress& progress)
{
    if (!m_fast)
        return notFast();
    std::deque<int> toSend;  // indices into pages
    for (int i = 0; i < int(pages.size()); ++i)
        toSend.push_back(i);
    std::deque<int> inFlight;
    std::vector<int> tries(pages.size(), 0);
    std::vector<int> refused;
    int done = 0;
    int stopped = -1;
    while (!toSend.empty() || !inFlight.empty()) {
        if (stopped < 0 && !toSend.empty() && stopAsked())
            stopped = pages[std::size_t(toSend.front())].page;
        if (stopped >= 0)
            toSend.clear();
        if (inFlight.empty() && toSend.empty())
            break;
        while (!toSend.empty() && int(inFlight.size()) < AT28_PAGES_IN_FLIGHT) {
            const FastPage& p = pages[toSend.front()];
            const int field = p.erased && wide() ? p.page | AT28_PAGE_ERASED : p.page;
            sendFrame(AT28_PROGRAM, number(field) + p.bytes.leftJustified(kBlock, char(0xFF), true));
            inFlight.push_back(toSend.front());
            toSend.pop_front();
        }
        const int index = inFlight.front();
        const int page = pages[index].page;
        QByteArray status;
        const bool answered = take(1 + int(number(0).size()), status, kPageMs);
        const bool thisPage = answered && numberAt(status, 1) == page;
        if (thisPage && status.at(0) == AT28_OK) {
            inFlight.pop_front();
            if (progress)
                progress(++done, int(pages.size()));
            continue;
        }
        if (thisPage && status.at(0) == AT28_FAILED) {
            // The chip's doing: the pages still in flight are answered all
            // the same, and the rest are written.
            inFlight.pop_front();
            refused.push_back(page);
            if (progress)
                progress(++done, int(pages.size()));
            continue;
        }
        if (++tries[index] >= kTries)
            return lost();
        ++m_repeats.pages;
        if (answered && status.at(0) == AT28_BAD_CRC) {
            // That page alone went wrong on the way; the rest go on.
            inFlight.pop_front();
            toSend.push_back(index);
            continue;
        }
        resync();
        for (auto it = inFlight.rbegin(); it != inFlight.rend(); ++it)
            toSend.push_front(*it);
        inFlight.clear();
    }
    FastOutcome outcome = stopped < 0 ? FastOutcome{} : stoppedAt(stopped);
    if (!refused.empty()) {
        if (stopped < 0) {
            outcome.result = FastOutcome::Failed;
            outcome.at = refused.front();
        }
        outcome.refused = std::move(refused);
    }
    return outcome;
}

// --- on the board ---------------------------------------------------------------

// The page a progress reply names, its first byte already in; -1 for any
// other reply.
int FastLink::takeErased(const QByteArray& first)
{
    if (!wide())
        return narrowErasedPage(first.at(0));
    QByteArray page;
    if (first.at(0) != AT28_ERASED || !take(2, page, kReplyMs))
        return -1;
    return crcAt(page, 0);
}

// After an "F": the rest of its status into `status`; false when it says
// the board has no such frame (its letter, never a page's high byte).
bool FastLink::failedStatus(char letter, QByteArray& status)
{
    if (!take(1, status, kReplyMs))
        return true;
    if (wide() && status.at(0) == letter)
        return false;
    QByteArray rest;
    if (wide() && take(1, rest, kReplyMs))
        status += rest;
    return true;
}

FastOutcome FastLink::eraseChip(const Progress& progress)
{
    if (!m_fast)
        return notFast();
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sendFrame(AT28_ERASE);
        int page = 0;
        int erased = -1;
        QByteArray byte;
        // The pages are erased in order: a later page's reply says the ones
        // before it are done, when their own replies were lost on the way.
        // A flash chip's erase sends none.
        while (take(1, byte, kEraseStepMs) && (erased = takeErased(byte)) >= page) {
            page = erased + 1;
            byte.clear();
            if (progress)
                progress(page, m_pages);
        }
        QByteArray rest;
        if (byte == QByteArray(1, AT28_OK) && take(1, rest, kReplyMs)) {
            if (progress && page < m_pages)
                progress(m_pages, m_pages);
            return {};
        }
        if (byte == QByteArray(1, AT28_FAILED)) {
            FastOutcome failed;
            failed.result = failedStatus(AT28_ERASE, rest) ? FastOutcome::Failed : FastOutcome::Unsupported;
            if (failed.result == FastOutcome::Unsupported)
                return failed;
            if (rest.size() == int(number(0).size())) {
                failed.at = numberAt(rest, 0);
                return failed;
            }
        }
        ++m_repeats.frames;
        resync();
    }
    return lost();
}

BlankCheck FastLink::blankCheck()
{
    BlankCheck check;
    if (!m_fast) {
        check.outcome = notFast();
        return check;
    }
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sendFrame(AT28_BLANK);
        const int size = wide() ? int(AT28_REPLY_BLANK) : int(AT28_V1_REPLY_BLANK);
        const int field = wide() ? int(AT28_FIELD_BLANK_COUNT) : int(AT28_V1_FIELD_BLANK);
        QByteArray reply;
        const int waitMs = kBlankMs * std::max(1, m_pages * kBlock / kSegmentBytes);
        if (take(size, reply, waitMs) && reply.at(0) == AT28_BLANK &&
            crcOf(reply.left(size - 2)) == crcAt(reply, size - 2)) {
            const auto at = [&](int i) { return wide() ? threeBytes(reply, i) : crcAt(reply, i); };
            check.notBlank = at(1);
            check.firstAddress = check.notBlank ? at(1 + field) : -1;
            check.firstValue = std::uint8_t(reply.at(size - 3));
            return check;
        }
        ++m_repeats.frames;
        resync();
    }
    check.outcome = lost();
    return check;
}

// "K" 0, or "F" and its argument: the frame's letter when the board has
// no such frame for its chip.
FastOutcome FastLink::simpleFrame(char letter, const QByteArray& fields)
{
    if (!m_fast)
        return notFast();
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sendFrame(letter, fields);
        QByteArray status;
        const bool answered = take(2, status, kPageMs);
        if (answered && status.at(0) == AT28_OK)
            return {};
        if (answered && status.at(0) == AT28_FAILED) {
            FastOutcome failed;
            const bool unsupported = status.at(1) == letter && letter != AT28_LOCK && letter != AT28_UNLOCK;
            failed.result = unsupported ? FastOutcome::Unsupported : FastOutcome::Failed;
            return failed;
        }
        ++m_repeats.frames;
        resync();
    }
    return lost();
}

FastOutcome FastLink::lock()
{
    return simpleFrame(AT28_LOCK);
}

FastOutcome FastLink::unlock()
{
    return simpleFrame(AT28_UNLOCK);
}

// A version 1 board has no flash frames: it would answer "?" to each byte.
FlashId FastLink::readId()
{
    FlashId id;
    id.outcome.result = m_fast ? FastOutcome::Unsupported : FastOutcome::Lost;
    if (!m_fast || !wide())
        return id;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        sendFrame(AT28_READ_ID);
        QByteArray reply;
        const bool answered = take(AT28_REPLY_STATUS, reply, kReplyMs);
        if (answered && reply.at(0) == AT28_FAILED && reply.at(1) == AT28_READ_ID)
            return id;
        QByteArray rest;
        if (answered && reply.at(0) == AT28_ID && take(AT28_REPLY_ID - AT28_REPLY_STATUS, rest, kReplyMs)) {
            reply += rest;
            if (crcOf(reply.left(3)) == crcAt(reply, 3)) {
                id.outcome = {};
                id.maker = std::uint8_t(reply.at(1));
                id.device = std::uint8_t(reply.at(2));
                return id;
            }
        }
        ++m_repeats.frames;
        resync();
    }
    id.outcome = lost();
    return id;
}

FastOutcome FastLink::eraseSector(int sector)
{
    if (m_fast && !wide()) {
        FastOutcome none;
        none.result = FastOutcome::Unsupported;
        return none;
    }
    FastOutcome outcome = simpleFrame(AT28_ERASE_SECTOR, number(sector));
    if (outcome.result == FastOutcome::Failed)
        outcome.at = sector;
    return outcome;
}

}  // namespace at28
