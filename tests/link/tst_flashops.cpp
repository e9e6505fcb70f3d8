// The flash chips' commands over a chip modelled here as flash behaves: a
// program only clears bits, an erase sets a sector (or the chip) to FF. The
// erase plan on its own first: which sectors are erased, which pages are
// sent, and that running it leaves every byte where it belongs.

#include "link/flashops.h"
#include "link/flashplan.h"
#include "linkfixtures.h"

#include <QtTest>

#include <algorithm>

using namespace at28;
using namespace at28::commands;
using flash::FlashPlan;
using flash::SectorBytes;

namespace {

// Returns a reference into chip::kChips, so Rig, FakeFlash and the tests can hold it without
// copying. A name absent from the table ends the whole run in qFatal, which does not return; that
// is why no return follows the loop.
const chip::Chip& chipNamed(const char* name)
{
    for (const chip::Chip& c : chip::kChips)
        if (c.name == name)
            return c;
    qFatal("no chip %s", name);
}

// Bytes laid over a background from an address.
struct Span {
    // An address counts from the start of the chip. Nothing here checks that the bytes end inside
    // the chip, so each test must choose spans that fit.
    int address = 0;
    QByteArray bytes;
};
using Spans = std::vector<Span>;
using Addresses = QList<std::uint32_t>;

// The file's cells: -1 where no span puts a byte.
std::vector<int> cellsOf(const chip::Chip& chip, const Spans& spans)
{
    std::vector<int> cells(chip.bytes, -1);
    // The cast to uint8_t keeps an FF in a span apart from a gap: where char is signed, an FF
    // would otherwise be stored as -1 and read as "no byte here". With it, FF becomes 255, a byte
    // the file does have and the chip must end up holding.
    for (const Span& s : spans)
        for (int k = 0; k < s.bytes.size(); ++k)
            cells[std::size_t(s.address + k)] = std::uint8_t(s.bytes.at(k));
    return cells;
}

// Gaps are FF, as on an erased chip, so an empty list of spans gives a blank one. Spans are laid
// in order and a later one overwrites an earlier one; chipRoundTrip relies on that to put eight 3C
// bytes over a chip full of 0F.
std::vector<std::uint8_t> memoryOf(const chip::Chip& chip, const Spans& spans)
{
    std::vector<std::uint8_t> memory(chip.bytes, 0xFF);
    for (const Span& s : spans)
        std::copy(s.bytes.begin(), s.bytes.end(), memory.begin() + s.address);
    return memory;
}

// What a program must leave: the file's bytes; in the sectors it touches the
// rest kept, or FF when they are erased whole; every other sector as it was.
std::vector<std::uint8_t> expectedAfter(const chip::Chip& chip, const std::vector<int>& cells,
                                        std::vector<std::uint8_t> memory, bool whole)
{
    // The upper bound is the address of the sector after this one, so for the last sector
    // sectorAddress is asked for one past the end. A cell of 255 counts as a file byte and must
    // leave FF even when `whole` is false. `memory` is taken by value, so the caller's chip stays
    // as it was.
    for (int sector : flash::touchedSectors(cells, chip))
        for (std::uint32_t a = flash::sectorAddress(chip, sector); a < flash::sectorAddress(chip, sector + 1); ++a)
            if (cells[a] >= 0)
                memory[a] = std::uint8_t(cells[a]);
            else if (whole)
                memory[a] = 0xFF;
    return memory;
}

// A whole-chip file whose every third page is all FF, the others never FF.
Spans wholeChipFile(const chip::Chip& chip)
{
    // Pages 0, 3, 6 and so on keep this FF fill. They are in the file all the same, so they count
    // as touched and old data under them must go, yet there is nothing in them to program.
    QByteArray bytes(int(chip.bytes), char(0xFF));
    for (int a = 0; a < bytes.size(); ++a)
        if ((a / flash::kFlashPage) % 3 != 0)
            bytes[a] = char((a * 7 + a / 4096) & 0x7F);
    return {{0, bytes}};
}

// Gives the pages of wholeChipFile that are not all FF, in ascending order: 0x40, 0x80, 0x100,
// 0x140 and on. The modulo test must stay the same as the one there, or the plan rows expect the
// wrong pages.
Addresses pagesWithBytes(const chip::Chip& chip)
{
    Addresses pages;
    for (std::uint32_t p = 0; p < chip.bytes; p += flash::kFlashPage)
        if ((p / flash::kFlashPage) % 3 != 0)
            pages << p;
    return pages;
}

// The chip in the socket. Every call after `answered` calls finds the link lost.
class FakeFlash : public FlashAccess {
public:
    // Starts as a blank chip that answers with the ID of the chip chosen. Tests then change the
    // public fields before they run a command.
    explicit FakeFlash(const chip::Chip& chip) : memory(chip.bytes, 0xFF), id(chip.id), m_chip(chip) {}

    std::vector<std::uint8_t> memory;
    std::uint16_t id;
    // A sector number, not an address. An erase of the whole chip still clears the other sectors,
    // but is reported Failed as a whole.
    int failingSector = -1;      // an erase leaves it as it was, and is Failed
    // An address on the chip. Sending 00 there leaves 01, so the page holding it comes back Failed
    // while its other bytes are programmed as asked.
    int stuckAddress = -1;       // a cell whose bit 0 never clears
    // With 3, calls 0, 1 and 2 are answered and the fourth is lost, as are those after it. The
    // rows of faults_data depend on this count, so one more or one fewer call made by a command
    // moves the point of loss.
    int answered = -1;           // -1: never lost
    int calls = 0;
    // In the order asked, with the failing sector included, since the request is noted before its
    // result is decided.
    std::vector<int> erasedSectors;
    int chipErases = 0;
    // The address of each page that reached the chip, in order, whether it took or not. A page
    // lost with the link is not listed.
    Addresses pages;
    Addresses reads;             // the address of each readBlocks
    // A board that reads each page back itself and checks the chip blank
    // without sending it: what FastFlash is.
    bool confirms = false;

    FlashOutcome readId(std::uint16_t& out) override
    {
        if (gone())
            return {FlashOutcome::Lost};
        out = id;
        return {};
    }
    // `count` is in pages of kFlashPage bytes. A read of any length is one call for `answered` and
    // one entry in `reads`. QByteArray copies the bytes here, so what a command has read does not
    // change when the chip is later erased or programmed.
    FlashOutcome readBlocks(std::uint32_t address, int count, QByteArray& out) override
    {
        if (gone())
            return {FlashOutcome::Lost};
        reads << address;
        out = QByteArray(reinterpret_cast<const char*>(memory.data()) + address, count * flash::kFlashPage);
        return {};
    }
    bool confirmsPages() const override { return confirms; }
    FlashOutcome chipBlank(bool& blank) override
    {
        // Without `confirms` the base class decides how to answer, and this override itself counts
        // no call. With it, the answer costs one call and leaves no entry in `reads`, which is how
        // a test can expect a blank chip to be programmed with no reads.
        if (!confirms)
            return FlashAccess::chipBlank(blank);
        if (gone())
            return {FlashOutcome::Lost};
        blank = std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == 0xFF; });
        return {};
    }
    // Programs as flash does, by AND with what the cell holds: F0 sent over 0F leaves 00. The page
    // is Failed when any byte ends up different from the one sent, so a command that forgets to
    // erase gets a failure and not a silent mix. The loop goes on after a bad byte, so the rest of
    // the page is still programmed.
    FlashOutcome programPage(std::uint32_t address, const QByteArray& bytes) override
    {
        if (gone())
            return {FlashOutcome::Lost};
        pages << address;
        bool took = true;
        for (int k = 0; k < bytes.size(); ++k) {
            const std::size_t a = address + std::size_t(k);
            const auto want = std::uint8_t(bytes.at(k));
            // ORing the wanted byte with 1 makes the AND leave bit 0 of the stuck cell as it was:
            // FF & (00 | 01) is 01.
            memory[a] &= int(a) == stuckAddress ? std::uint8_t(want | 1) : want;
            took = took && memory[a] == want;
        }
        return {took ? FlashOutcome::Ok : FlashOutcome::Failed};
    }
    FlashOutcome eraseSector(std::uint32_t address) override
    {
        if (gone())
            return {FlashOutcome::Lost};
        // Division accepts an address anywhere in the sector, not just its first byte.
        const int sector = int(address / m_chip.sectorBytes);
        erasedSectors.push_back(sector);
        // Leaves before the fill, so the sector keeps its old bytes and a later read shows them.
        if (sector == failingSector)
            return {FlashOutcome::Failed};
        std::fill_n(memory.begin() + flash::sectorAddress(m_chip, sector), m_chip.sectorBytes, 0xFF);
        return {};
    }
    FlashOutcome eraseChip() override
    {
        if (gone())
            return {FlashOutcome::Lost};
        ++chipErases;
        // Goes sector by sector so that failingSector can keep its bytes while the rest become FF.
        // The erase is counted even when it fails.
        for (int sector = 0; sector < flash::sectorCount(m_chip); ++sector)
            if (sector != failingSector)
                std::fill_n(memory.begin() + flash::sectorAddress(m_chip, sector), m_chip.sectorBytes, 0xFF);
        return {failingSector < 0 ? FlashOutcome::Ok : FlashOutcome::Failed};
    }
    // True once a page, a sector erase or a chip erase has been received, even one that failed.
    // wrongChip uses it to tell that a refused command left the chip alone.
    bool wrote() const { return !pages.isEmpty() || !erasedSectors.empty() || chipErases > 0; }

private:
    // When `answered` is -1 the first test stops the expression and `calls` stays at 0. Otherwise
    // each call raises the count, lost ones too, so the link does not come back. Every operation
    // must ask this once, before it changes or records anything.
    bool gone() { return answered >= 0 && calls++ >= answered; }
    const chip::Chip& m_chip;
};

// The flash commands never touch the serial line: their board is FlashAccess.
class NoLine : public Line {
public:
    bool open(QString*) override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    // QFAIL marks the running test as failed and returns. This stub exists because SerialLink
    // needs a Line; the flash commands are expected to reach the chip through FlashAccess alone.
    void write(const QByteArray&) override { QFAIL("a flash command wrote on the serial line"); }
    QByteArray poll(int) override { return {}; }
    bool broken() const override { return true; }
    QString deviceName() const override { return QStringLiteral("/dev/null"); }
};

class StoppingHost : public RecordingHost {
public:
    int stopAfter = -1;  // questions answered "go on" before the stop
    // Counts down one per question. With 2 it answers no, no, then yes, and falls to -1, after
    // which it answers no again: the stop is reported once. A stopAfter of -1 means no stop at
    // all.
    bool stopRequested() override { return stopAfter >= 0 && stopAfter-- == 0; }
};

// One command's world: the host, the session and the chip in the socket.
struct Rig {
    // Members are built in the order they are declared, not the order written here: the line
    // before the link that takes it, the host and link before the session. Moving a declaration
    // would hand a constructor an object not yet built.
    explicit Rig(const chip::Chip& c) : chip(c), link(line), session(link, host, c), flash(c) {}
    const chip::Chip& chip;
    StoppingHost host;
    NoLine line;
    SerialLink link;
    Session session;
    FakeFlash flash;
};

// Log lines that begin with "..." are expected behind kTime. The indented "Error.. Direccion"
// lines are compared without it.
QString timed(const QString& line)
{
    return kTime + line;
}

}  // namespace

// Lets QtTest carry a Spans through its data tables, for addColumn and QFETCH. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace and before the first
// use in a table.
Q_DECLARE_METATYPE(Spans)

class TestFlashOps : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs each private slot as a test and calls the slot of the same name ending in _data
    // first to fill its table. Renaming one of a pair means renaming the other.
    void plan_data();
    void plan();
    void chipRoundTrip_data();
    void chipRoundTrip();
    void wrongChip_data();
    void wrongChip();
    void faults_data();
    void faults();
    void confirmingBoardReadsOnlyWhatItMust_data();
    void confirmingBoardReadsOnlyWhatItMust();
    void erasedAndBlankVerdicts();
    void boardKinds_data();
    void boardKinds();
    void texts_data();
    void texts();
};

// `held` is what the chip has before the program, and `whole` asks for touched sectors to be
// erased without keeping the rest. `erase` lists sector numbers and `pages` lists addresses, both
// in the exact order the plan must give them.
void TestFlashOps::plan_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<Spans>("file");
    QTest::addColumn<Spans>("held");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QList<int>>("erase");
    QTest::addColumn<Addresses>("pages");

    const chip::Chip& small = chipNamed("SST39SF010A");
    const Spans whole = wholeChipFile(small);
    QTest::newRow("whole chip, blank chip: no erase, all-FF pages not sent")
        << "SST39SF010A" << whole << Spans{} << false << QList<int>{} << pagesWithBytes(small);
    QTest::newRow("whole chip already there: nothing") << "SST39SF010A" << whole << whole << false << QList<int>{}
                                                       << Addresses{};
    QList<int> every;
    for (int s = 0; s < flash::sectorCount(small); ++s)
        every << s;
    // With 00 everywhere even the all-FF pages of the file differ from the chip, and only an erase
    // can bring them to FF. They are still absent from the pages sent, since the erase alone puts
    // them right.
    QTest::newRow("whole chip over old data: every sector erased")
        << "SST39SF010A" << whole << Spans{{0, QByteArray(int(small.bytes), '\0')}} << false << every
        << pagesWithBytes(small);

    // The file touches sectors 1, 5 and 20; old data lies in 1 and 20 only. Sector 1 holds 0x100
    // old bytes, four pages that the file does not cover and that must be sent again after the
    // erase, before the file's page at 0x1100. In sector 20 the page at 0x14000 returns for the
    // sake of four bytes. Sector 5 is blank and needs no erase.
    const Spans three{{0x1100, QByteArray(32, '\x41')}, {0x5800, QByteArray(8, '\x42')},
                      {0x14FC0, QByteArray(64, '\x43')}};
    const Spans old{{0x1000, QByteArray(0x100, '\x11')}, {0x14000, QByteArray(4, '\x22')}};
    QTest::newRow("three sectors in part: the blank one only programmed, the rest kept")
        << "SST39SF010A" << three << old << false << QList<int>{1, 20}
        << Addresses{0x1000, 0x1040, 0x1080, 0x10C0, 0x1100, 0x5800, 0x14000, 0x14FC0};
    // The five pages that only restored old data disappear from the list. Sector 5 is still not
    // erased, because it is blank already.
    QTest::newRow("three sectors in part, erased whole: nothing kept")
        << "SST39SF010A" << three << old << true << QList<int>{1, 20} << Addresses{0x1100, 0x5800, 0x14FC0};

    // The 32 bytes run from 0x0FF0 to 0x100F, half in each sector. Sector 0 is erased for its old
    // byte at address 0, so that byte's page is sent again too; sector 1 is blank and is only
    // programmed.
    QTest::newRow("across a sector boundary: only the sector holding data erased")
        << "SST39SF010A" << Spans{{0x0FF0, QByteArray(32, '\x30')}} << Spans{{0, QByteArray(1, '\0')}} << false
        << QList<int>{0} << Addresses{0x0000, 0x0FC0, 0x1000};
    for (const char* name : {"SST39SF010A", "SST39SF020A", "SST39SF040"}) {
        const chip::Chip& c = chipNamed(name);
        // Checks the end of each chip, where a bound wrong by one would show. For SST39SF010A
        // `top` is 0x1FFFF, its page starts at 0x1FFC0 and its sector, number 31, at 0x1F000.
        const int top = int(c.bytes) - 1;
        const int lastSector = flash::sectorCount(c) - 1;
        QTest::addRow("last byte of %s, blank", name)
            << QString(name) << Spans{{top, QByteArray(1, '\x5A')}} << Spans{} << false << QList<int>{}
            << Addresses{std::uint32_t(top + 1 - flash::kFlashPage)};
        // The old byte sits at the first address of the last sector and the file's byte at its
        // last, so the plan must send both the first and the last page of that sector.
        QTest::addRow("last byte of %s, its sector holding data", name)
            << QString(name) << Spans{{top, QByteArray(1, '\x5A')}}
            << Spans{{int(flash::sectorAddress(c, lastSector)), QByteArray(1, '\x01')}} << false
            << QList<int>{lastSector}
            << Addresses{flash::sectorAddress(c, lastSector), std::uint32_t(top + 1 - flash::kFlashPage)};
    }

    // Programming cannot turn 00 into FF, so the two FF bytes force the erase. The explicit length
    // 3 keeps the 00 in the array, where a length worked out from the string would stop before it.
    QTest::newRow("FF in the file over data: erased, the FF not programmed")
        << "SST39SF010A" << Spans{{0x2000, QByteArray("\xFF\xFF\x00", 3)}}
        << Spans{{0x2000, QByteArray(3, '\0')}} << false << QList<int>{2} << Addresses{0x2000};
    QTest::newRow("only FF in the file on a blank sector: nothing")
        << "SST39SF010A" << Spans{{0x3000, QByteArray(64, '\xFF')}} << Spans{} << false << QList<int>{}
        << Addresses{};
    // The byte 77 at 0x4100 shares sector 4 with the file but is not part of it. Keeping the rest,
    // there is nothing to do; erased whole, it has to go, so the sector is erased and the file's
    // own page sent again.
    const Spans marked{{0x4000, QByteArray("\xAB\xCD", 2)}, {0x4100, QByteArray(1, '\x77')}};
    QTest::newRow("the file's bytes already there, others beside them: nothing")
        << "SST39SF010A" << Spans{{0x4000, QByteArray("\xAB\xCD", 2)}} << marked << false << QList<int>{}
        << Addresses{};
    QTest::newRow("the same erased whole: the others go")
        << "SST39SF010A" << Spans{{0x4000, QByteArray("\xAB\xCD", 2)}} << marked << true << QList<int>{4}
        << Addresses{0x4000};
    // F0 to 00 only clears bits, and an AND would do it. The plan goes by whether the bytes differ
    // from a sector holding data, not by which way the bits change.
    QTest::newRow("bits that programming alone could clear: erased all the same")
        << "SST39SF010A" << Spans{{0x6000, QByteArray(1, '\0')}} << Spans{{0x6000, QByteArray(1, '\xF0')}}
        << false << QList<int>{6} << Addresses{0x6000};
}

void TestFlashOps::plan()
{
    QFETCH(QString, chip);
    QFETCH(Spans, file);
    QFETCH(Spans, held);
    QFETCH(bool, whole);
    QFETCH(QList<int>, erase);
    QFETCH(Addresses, pages);

    const chip::Chip& c = chipNamed(qPrintable(chip));
    const std::vector<int> cells = cellsOf(c, file);
    const std::vector<std::uint8_t> before = memoryOf(c, held);
    // The planner gets the present contents of the touched sectors only, in the order
    // touchedSectors gives.
    std::vector<SectorBytes> now;
    for (int sector : flash::touchedSectors(cells, c)) {
        const auto first = before.begin() + flash::sectorAddress(c, sector);
        now.push_back({sector, {first, first + c.sectorBytes}});
    }
    const FlashPlan plan = flash::planProgram(cells, c, now, whole);

    QCOMPARE(QList<int>(plan.erase.begin(), plan.erase.end()), erase);
    Addresses sent;
    for (const flash::PlannedPage& p : plan.pages) {
        sent << p.address;
        // A page of nothing but FF would change no cell, so sending one would be wasted time; the
        // plan must leave it out.
        QVERIFY(std::any_of(p.bytes.begin(), p.bytes.end(), [](std::uint8_t b) { return b != 0xFF; }));
    }
    QCOMPARE(sent, pages);

    // Run as flash runs it: the erases, then programming that only clears bits.
    std::vector<std::uint8_t> chipNow = before;
    for (int sector : plan.erase)
        std::fill_n(chipNow.begin() + flash::sectorAddress(c, sector), c.sectorBytes, 0xFF);
    for (const flash::PlannedPage& p : plan.pages)
        for (int k = 0; k < flash::kFlashPage; ++k)
            chipNow[p.address + std::size_t(k)] &= p.bytes[std::size_t(k)];
    // The lists above could match while the bytes are wrong, so the plan is judged by the whole
    // chip it leaves, sectors outside the file included.
    QVERIFY(chipNow == expectedAfter(c, cells, before, whole));
    // `after` is the plan's own forecast of each sector. It has to agree with what the simulated
    // erases and programs really produced.
    for (const SectorBytes& a : plan.after)
        QVERIFY(std::equal(a.bytes.begin(), a.bytes.end(), chipNow.begin() + flash::sectorAddress(c, a.sector)));
}

// For each chip: a file programmed, read, verified with a difference at the
// chip's last byte, erased and blank checked, byte-exact all the way.
void TestFlashOps::chipRoundTrip_data()
{
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("wholeChip");
    for (const char* name : {"SST39SF010A", "SST39SF020A", "SST39SF040"}) {
        QTest::addRow("%s, whole-chip file", name) << QString(name) << true;
        QTest::addRow("%s, three sectors in part", name) << QString(name) << false;
    }
}

// The steps share one chip and each builds on the one before: the read needs the programmed bytes,
// the verification needs the bit flipped after that read, and the blank check needs the erase.
// They cannot be reordered on their own.
void TestFlashOps::chipRoundTrip()
{
    QFETCH(QString, chip);
    QFETCH(bool, wholeChip);
    Rig rig(chipNamed(qPrintable(chip)));
    const chip::Chip& c = rig.chip;
    const int top = int(c.bytes) - 1;
    const int lastSector = int(flash::sectorAddress(c, flash::sectorCount(c) - 1));
    // The partial file touches sector 0, the last two bytes of sector 2 (0x2FFE and 0x2FFF) and
    // the last ten bytes of the chip, so both a sector's end and the chip's end are covered.
    const Spans file = wholeChip ? wholeChipFile(c)
                                 : Spans{{0x0100, QByteArray(16, '\x61')}, {0x2FFE, QByteArray("\x62\x63", 2)},
                                         {top - 9, QByteArray(10, '\x64')}};
    // Old data everywhere: under the file, beside it and in sectors it never touches.
    const Spans old{{0, QByteArray(int(c.bytes), '\x0F')}, {lastSector, QByteArray(8, '\x3C')}};
    rig.flash.memory = memoryOf(c, old);
    const std::vector<int> cells = cellsOf(c, file);

    QCOMPARE(flashGrabacion(rig.session, rig.flash, cells, {}).outcome, CommandOutcome::Completed);
    const std::vector<std::uint8_t> programmed = expectedAfter(c, cells, memoryOf(c, old), false);
    QVERIFY(rig.flash.memory == programmed);
    const std::vector<int> touched = flash::touchedSectors(cells, c);
    // Old data lies in every sector, so each touched one must be erased, and no other. Even a file
    // that fills the chip is programmed with sector erases and not with a chip erase.
    QCOMPARE(rig.flash.erasedSectors, touched);
    QCOMPARE(rig.flash.chipErases, 0);

    QByteArray read;
    QCOMPARE(flashLectura(rig.session, rig.flash, {}, read).outcome, CommandOutcome::Completed);
    QVERIFY(read == QByteArray(reinterpret_cast<const char*>(programmed.data()), int(programmed.size())));
    QCOMPARE(rig.host.status(), wholeChipRead(c));

    // One flipped bit in the last cell, after the read was checked. With the whole-chip file on
    // SST39SF020A the last page is number 4095, a multiple of 3 and so all FF: the verification
    // must report FF expected and FE read, not skip the byte as unprogrammed.
    rig.flash.memory[std::size_t(top)] ^= 0x01;
    // Emptied so that the whole log can be compared below: the verification has to write exactly
    // one line.
    rig.host.log.clear();
    ChipCells verified(c.bytes, -1);
    rig.session.keepReadsIn(&verified);
    QCOMPARE(flashVerificacion(rig.session, rig.flash, cells, {}).outcome, CommandOutcome::Completed);
    QCOMPARE(rig.session.differing(), std::vector<int>{top});
    QCOMPARE(rig.session.firstDifference(), top);
    const int expected = cells[std::size_t(top)];
    QCOMPARE(rig.host.log, QStringList{QStringLiteral("                 Error.. Direccion = ") + hex4(top)
                                       + QStringLiteral("  Buffer = ") + hex2(expected)
                                       + QStringLiteral("   Leido = ") + hex2(expected ^ 1)});
    // The session keeps the byte found on the chip, not the one the file wanted.
    QCOMPARE(verified[std::size_t(top)], std::int16_t(expected ^ 1));

    NotBlank left;
    QString endLine;
    // `read` receives the chip as it is after the erase, which is how the flipped byte and the old
    // data are shown to be gone.
    QCOMPARE(flashBorrado(rig.session, rig.flash, {}, read, left, endLine).outcome, CommandOutcome::Completed);
    QCOMPARE(rig.flash.chipErases, 1);
    QCOMPARE(endLine, QStringLiteral("... Borrado correcto"));
    QVERIFY(read == QByteArray(int(c.bytes), char(0xFF)));
    QCOMPARE(flashBlank(rig.session, rig.flash, {}, read, left, endLine).outcome, CommandOutcome::Completed);
    QCOMPARE(endLine, QStringLiteral("... Memoria vacia: los ") + QString::number(c.bytes)
                          + QStringLiteral(" Bytes son FF"));
}

void TestFlashOps::wrongChip_data()
{
    // Enums travel as int, which QtTest already knows how to store; wrongChip casts them back.
    // `idLine` is the message about the chip found, without its leading dots.
    QTest::addColumn<int>("socket");
    QTest::addColumn<int>("policy");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("erase");  // the erase command, else the program
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("idLine");  // empty: the chip is the one chosen
    QTest::addColumn<bool>("asked");

    const auto refused = int(CommandOutcome::Refused);
    const auto done = int(CommandOutcome::Completed);
    const QString other = QStringLiteral("La memoria del zocalo contesta BF B6 (SST39SF020A), no SST39SF010A");
    const int refuse = int(WrongChip::Refuse);
    const int ask = int(WrongChip::Ask);
    const int write = int(WrongChip::Write);
    QTest::newRow("the chosen chip") << 0xBFB5 << refuse << false << false << done << QString() << false;
    QTest::newRow("another flash chip refused") << 0xBFB6 << refuse << false << false << refused << other << false;
    QTest::newRow("an erase refused too") << 0xBFB6 << refuse << false << true << refused << other << false;
    QTest::newRow("an ID in no row")
        << 0x1234 << refuse << false << false << refused
        << QStringLiteral("La memoria del zocalo contesta 12 34 (desconocida), no SST39SF010A") << false;
    QTest::newRow("an empty socket")
        << 0xFFFF << refuse << false << false << refused
        << QStringLiteral("La memoria del zocalo contesta FF FF (desconocida), no SST39SF010A") << false;
    QTest::newRow("asked, no") << 0xBFB6 << ask << false << false << refused << other << true;
    QTest::newRow("asked, yes") << 0xBFB6 << ask << true << false << done << other << true;
    // Forced means no question, not silence: the line naming the chip found is still expected in
    // the log, and `asked` is false.
    QTest::newRow("forced") << 0xBFB6 << write << false << false << done << other << false;
    QTest::newRow("forced erase") << 0xBFB7 << write << false << true << done
                                  << QStringLiteral("La memoria del zocalo contesta BF B7 (SST39SF040), no SST39SF010A")
                                  << false;
}

void TestFlashOps::wrongChip()
{
    QFETCH(int, socket);
    QFETCH(int, policy);
    QFETCH(bool, answer);
    QFETCH(bool, erase);
    QFETCH(int, outcome);
    QFETCH(QString, idLine);
    QFETCH(bool, asked);

    Rig rig(chipNamed("SST39SF010A"));
    rig.flash.id = std::uint16_t(socket);
    // The one answer waiting for the host. It matters only in the rows that ask; in the others no
    // box may appear at all.
    rig.host.answers << answer;
    const FlashOptions options{WrongChip(policy), false};
    QByteArray read;
    NotBlank left;
    QString endLine;
    const Result result = erase ? flashBorrado(rig.session, rig.flash, options, read, left, endLine)
                                : flashGrabacion(rig.session, rig.flash,
                                                 cellsOf(rig.chip, {{0x10, QByteArray(4, '\x55')}}), options);

    QCOMPARE(int(result.outcome), outcome);
    // A refusal has to come before the first erase or program, so the chip counts as written
    // exactly when the command completed.
    QCOMPARE(rig.flash.wrote(), outcome == int(CommandOutcome::Completed));
    QCOMPARE(rig.host.log.contains(timed(QStringLiteral("... ") + idLine)), !idLine.isEmpty());
    // One question leaves two entries in `boxes`, and the second is its text.
    QCOMPARE(rig.host.boxes.size(), asked ? 2 : 0);
    if (asked)
        QCOMPARE(rig.host.boxes.at(1), idLine + QStringLiteral(".\r\n\u00BFSeguir de todos modos como SST39SF010A?"));
    const QString goOn = timed(QStringLiteral("... Se sigue de todos modos, con la memoria tratada como SST39SF010A"));
    // The notice of going on belongs only to a wrong chip that was accepted, by answer or by
    // force. It must be absent for the right chip and for a refusal.
    QCOMPARE(rig.host.log.contains(goOn), !idLine.isEmpty() && outcome == int(CommandOutcome::Completed));
}

// What goes wrong on the way: a sector that will not erase, a byte that will
// not program, the link lost at one call or another, a stop asked for.
void TestFlashOps::faults_data()
{
    // The first four columns use -1 for "this fault does not happen"; each row sets just one of
    // them. `lines` need only be among those logged, while `pages` must match exactly.
    QTest::addColumn<int>("failingSector");
    QTest::addColumn<int>("stuckAddress");
    QTest::addColumn<int>("answered");
    QTest::addColumn<int>("stopAfter");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("address");  // of an interruption or a stop; unconfirmed bytes for errors
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Addresses>("pages");

    // The file: 0x1000 and 0x1040 over old data (sector 1 erased), 0x3000 on a blank sector.
    const int errors = int(CommandOutcome::WithErrors);
    const Addresses all{0x1000, 0x1040, 0x3000};
    // All 0x80 file bytes in sector 1 stay unconfirmed, and its two pages are not sent. The error
    // line shows the old 11 still there. The sector at 0x3000 does not depend on that erase and is
    // programmed as usual.
    QTest::newRow("a sector that does not erase")
        << 1 << -1 << -1 << -1 << errors << 0x80
        << QStringList{timed("... El programador no pudo borrar el sector 1000 a 1FFF: no se graba en el"),
                       "                 Error.. Direccion = 1000  Enviado = 00   Recibido = 11"}
        << Addresses{0x3000};
    QTest::newRow("a byte that does not program")
        << -1 << 0x3005 << -1 << -1 << errors << 1
        << QStringList{"                 Error.. Direccion = 3005  Enviado = 00   Recibido = 01"} << all;
    // The calls run: 0 the ID, 1 and 2 the reads of sectors 1 and 3, 3 the erase, 4 to 6 the
    // pages, 7 the first read back. A link that answers 2 calls is therefore lost on the read at
    // 0x3000, and one that answers 3 on the erase at 0x1000.
    QTest::newRow("lost at the ID") << -1 << -1 << 0 << -1 << int(CommandOutcome::Interrupted) << 0
                                    << QStringList{} << Addresses{};
    QTest::newRow("lost reading the second sector") << -1 << -1 << 2 << -1 << int(CommandOutcome::Interrupted)
                                                    << 0x3000 << QStringList{} << Addresses{};
    QTest::newRow("lost erasing") << -1 << -1 << 3 << -1 << int(CommandOutcome::Interrupted) << 0x1000
                                  << QStringList{} << Addresses{};
    QTest::newRow("lost at the last page") << -1 << -1 << 6 << -1 << int(CommandOutcome::Interrupted) << 0x3000
                                           << QStringList{} << Addresses{0x1000, 0x1040};
    QTest::newRow("lost reading back") << -1 << -1 << 7 << -1 << int(CommandOutcome::Interrupted) << 0x1000
                                       << QStringList{} << all;
    // Asked before each read, erase and page: reads 0-1, the erase 2, pages 3-5.
    QTest::newRow("stopped before the erase") << -1 << -1 << -1 << 2 << int(CommandOutcome::Stopped) << 0x1000
                                              << QStringList{} << Addresses{};
    // Question 4 is the one before the second page, so only 0x1000 has been sent and the stop is
    // reported at 0x1040. Sector 1 has been erased by then: what was at 0x1040 is gone and not yet
    // replaced.
    QTest::newRow("stopped between pages") << -1 << -1 << -1 << 4 << int(CommandOutcome::Stopped) << 0x1040
                                           << QStringList{} << Addresses{0x1000};
}

void TestFlashOps::faults()
{
    QFETCH(int, failingSector);
    QFETCH(int, stuckAddress);
    QFETCH(int, answered);
    QFETCH(int, stopAfter);
    QFETCH(int, outcome);
    QFETCH(int, address);
    QFETCH(QStringList, lines);
    QFETCH(Addresses, pages);

    Rig rig(chipNamed("SST39SF010A"));
    rig.flash.memory = memoryOf(rig.chip, {{0x1000, QByteArray(0x80, '\x11')}});
    rig.flash.failingSector = failingSector;
    rig.flash.stuckAddress = stuckAddress;
    rig.flash.answered = answered;
    rig.host.stopAfter = stopAfter;
    const std::vector<int> cells =
        cellsOf(rig.chip, {{0x1000, QByteArray(0x80, '\0')}, {0x3000, QByteArray(0x10, '\0')}});

    const Result result = flashGrabacion(rig.session, rig.flash, cells, {});

    QCOMPARE(int(result.outcome), outcome);
    // `address` has two meanings: the number of unconfirmed bytes when the command ends with
    // errors, and the place where it ended in the other rows.
    if (result.outcome == CommandOutcome::WithErrors)
        QCOMPARE(result.unconfirmed, address);
    else
        QCOMPARE(result.address, address);
    QCOMPARE(rig.flash.pages, pages);
    for (const QString& line : lines)
        QVERIFY2(rig.host.log.contains(line), qPrintable(line));
}

// A board that confirms its pages: a blank chip is not read before the
// program, a chip with old data only in its touched sectors, and nothing is
// read back but a sector where a page failed.
void TestFlashOps::confirmingBoardReadsOnlyWhatItMust_data()
{
    QTest::addColumn<Spans>("old");
    QTest::addColumn<int>("stuckAddress");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<Addresses>("reads");

    const int done = int(CommandOutcome::Completed);
    QTest::newRow("blank chip") << Spans{} << -1 << done << Addresses{};
    // The bytes at 0x7000 lie outside the file's sectors. Together with those at 0x1000 they make
    // the chip not blank, but their sector must not be read; sector 3 is read although it holds
    // nothing, since the file touches it.
    QTest::newRow("old data") << Spans{{0x1000, QByteArray(0x80, '\x11')}, {0x7000, QByteArray(4, '\x22')}} << -1
                              << done << Addresses{0x1000, 0x3000};
    // No read comes before the program because the chip is blank. The one at 0x3000 comes after
    // its page was reported Failed, to find which byte is wrong.
    QTest::newRow("a byte that does not program") << Spans{} << 0x3005 << int(CommandOutcome::WithErrors)
                                                  << Addresses{0x3000};
}

void TestFlashOps::confirmingBoardReadsOnlyWhatItMust()
{
    QFETCH(Spans, old);
    QFETCH(int, stuckAddress);
    QFETCH(int, outcome);
    QFETCH(Addresses, reads);

    Rig rig(chipNamed("SST39SF010A"));
    rig.flash.confirms = true;
    rig.flash.memory = memoryOf(rig.chip, old);
    rig.flash.stuckAddress = stuckAddress;
    const std::vector<int> cells =
        cellsOf(rig.chip, {{0x1000, QByteArray(0x80, '\0')}, {0x3000, QByteArray(0x10, '\0')}});
    // Worked out before the command runs, from a copy of the chip, because the command changes
    // rig.flash.memory.
    const std::vector<std::uint8_t> expected = expectedAfter(rig.chip, cells, rig.flash.memory, false);

    const Result result = flashGrabacion(rig.session, rig.flash, cells, {});

    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(rig.flash.reads, reads);
    // Only a chip without a stuck cell can end up equal to `expected`. The other row goes on to
    // check the count and the line for the single bad byte.
    if (stuckAddress < 0) {
        QVERIFY(rig.flash.memory == expected);
        return;
    }
    QCOMPARE(result.unconfirmed, 1);
    QVERIFY(rig.host.log.contains("                 Error.. Direccion = 3005  Enviado = 00   Recibido = 01"));
}

// The erase's and the blank check's verdicts on a chip that keeps bytes.
void TestFlashOps::erasedAndBlankVerdicts()
{
    Rig rig(chipNamed("SST39SF020A"));
    rig.flash.memory = memoryOf(rig.chip, {{0x21000, QByteArray(3, '\0')}});
    // Sector 0x21 starts at 0x21000, right where the three 00 bytes are, so the failed erase
    // leaves exactly those. The address needs more than 16 bits, which checks that the messages
    // print all five digits.
    rig.flash.failingSector = 0x21;
    QByteArray read;
    NotBlank left;
    QString endLine;

    // The outcome is Completed even though bytes remain: the command ran to its end, and the bad
    // news is in the end line, the status and `left`.
    QCOMPARE(flashBorrado(rig.session, rig.flash, {}, read, left, endLine).outcome, CommandOutcome::Completed);
    QVERIFY(rig.host.log.contains(timed("... El programador no pudo borrar la memoria entera")));
    QCOMPARE(endLine, QStringLiteral("... Borrado con 3 Bytes sin borrar, el primero en la direccion 21000"));
    QCOMPARE(rig.host.status(), QStringLiteral("E R R O R  en el  B O R R A D O ..."));
    QCOMPARE(read.size(), int(rig.chip.bytes));

    // Nothing has touched the chip since the erase, so the blank check must find the same three
    // bytes and the same first address.
    QCOMPARE(flashBlank(rig.session, rig.flash, {}, read, left, endLine).outcome, CommandOutcome::Completed);
    QCOMPARE(left.count, 3);
    QCOMPARE(left.first, 0x21000);
    QCOMPARE(endLine,
             QStringLiteral("... Memoria no vacia: 3 Bytes distintos de FF, el primero en la direccion 21000"));
    QCOMPARE(rig.host.status(), QStringLiteral("M E M O R I A    N O    V A C I A ..."));
}

void TestFlashOps::boardKinds_data()
{
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("classicOnly");
    QTest::addColumn<bool>("flashFrames");
    QTest::addColumn<int>("kind");
    QTest::newRow("ours, able") << true << false << true << int(FlashBoard::Ours);
    // Being held to the classic protocol outweighs what the board can do, and in the last row it
    // outweighs the make as well: ClassicOnly is expected there and not OtherMake.
    QTest::newRow("ours, held to classic") << true << true << true << int(FlashBoard::ClassicOnly);
    QTest::newRow("ours, older firmware") << true << false << false << int(FlashBoard::NoFlashFrames);
    QTest::newRow("another make") << false << false << false << int(FlashBoard::OtherMake);
    QTest::newRow("another make, classic only") << false << true << false << int(FlashBoard::ClassicOnly);
}

void TestFlashOps::boardKinds()
{
    QFETCH(bool, ours);
    QFETCH(bool, classicOnly);
    QFETCH(bool, flashFrames);
    QFETCH(int, kind);
    BoardInfo board;
    board.ours = ours;
    QCOMPARE(int(flashBoard(board, classicOnly, flashFrames)), kind);
}

// The texts are produced here, while the table is being filled, so texts() has only to compare two
// strings.
void TestFlashOps::texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const chip::Chip& c = chipNamed("SST39SF040");
    QTest::newRow("probe, SST39SF010A") << probeChipLine(0xBFB5) << "... Memoria SST39SF010A (BF B5)";
    QTest::newRow("probe, SST39SF020A") << probeChipLine(0xBFB6) << "... Memoria SST39SF020A (BF B6)";
    QTest::newRow("probe, SST39SF040") << probeChipLine(0xBFB7) << "... Memoria SST39SF040 (BF B7)";
    QTest::newRow("probe, an ID in no row") << probeChipLine(0x1234) << "... Memoria desconocida (12 34)";
    // The EEPROMs' rows hold 0 for "no ID": they are not a chip that answers 00 00.
    QTest::newRow("probe, 00 00") << probeChipLine(0x0000) << "... Memoria desconocida (00 00)";
    // A board that can serve the chip has nothing to refuse, so its line is empty.
    QTest::newRow("board of ours") << flashRefusalLine(FlashBoard::Ours, c) << QString();
    QTest::newRow("board of another make")
        << flashRefusalLine(FlashBoard::OtherMake, c)
        << "... La memoria SST39SF040 solo se programa con nuestro programador en modo rapido: este programador no "
           "la sirve. No se ha enviado nada a la memoria";
    QTest::newRow("classic only")
        << flashRefusalLine(FlashBoard::ClassicOnly, c)
        << "... Solo el protocolo clasico: la memoria SST39SF040 necesita el modo rapido. No se ha enviado nada a "
           "la memoria";
    QTest::newRow("firmware without the flash frames")
        << flashRefusalLine(FlashBoard::NoFlashFrames, c)
        << "... El firmware del programador no sirve la memoria SST39SF040: actualice el firmware para usarla. No "
           "se ha enviado nada a la memoria";
}

void TestFlashOps::texts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestFlashOps)
#include "tst_flashops.moc"
