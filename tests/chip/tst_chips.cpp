// The chip table: finding a chip by its name, the default, the list, the
// rules every row must keep, and the firmware's rows as the board looks them
// up (the build compares the figures; this is the lookup on top of them).

#include "firmware/chips.h"
#include "firmware/protocol.h"
#include "src/chip/chips.h"

#include <QTest>

using at28::chip::Chip;

namespace {

QString nameOf(const Chip* chip) { return chip ? QString::fromLatin1(chip->name.data(), int(chip->name.size())) : "none"; }

}  // namespace

class TestChips : public QObject {
    Q_OBJECT

private slots:
    void findByName_data();
    void findByName();
    void defaultIsTheAt28c64b();
    void offeredInTableOrder();
    void everyRowKeepsTheFamilyRules();
    void firmwareFindsEachOfferedChip();
    void firmwareRefusesUnknownCodes_data();
    void firmwareRefusesUnknownCodes();
};

void TestChips::findByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");

    QTest::newRow("as written") << "AT28C256" << "AT28C256";
    QTest::newRow("lower case") << "at28c16" << "AT28C16";
    QTest::newRow("mixed case") << "At28C64b" << "AT28C64B";
    QTest::newRow("the 64 without B is its own chip") << "at28c64" << "AT28C64";
    QTest::newRow("a space after it") << "AT28C256 " << "none";
    QTest::newRow("a prefix of a name") << "AT28C2" << "none";
    QTest::newRow("empty") << "" << "none";
    QTest::newRow("a flash chip") << "sst39sf040" << "SST39SF040";
}

void TestChips::findByName() {
    QFETCH(QString, name);
    QFETCH(QString, found);
    const QByteArray latin = name.toLatin1();
    QCOMPARE(nameOf(at28::chip::find(std::string_view(latin.constData(), std::size_t(latin.size())))), found);
}

void TestChips::defaultIsTheAt28c64b() {
    const Chip& chip = at28::chip::defaultChip();
    QCOMPARE(nameOf(&chip), QString("AT28C64B"));
    // What the firmware and the host protocol call the chip's size is the
    // default row's.
    QCOMPARE(std::uint32_t(AT28_CHIP_SIZE), chip.bytes);
    QCOMPARE(int(AT28_PAGE_SIZE), chip.pageBytes);
    QCOMPARE(at28_part_default()->code, chip.code);
}

void TestChips::offeredInTableOrder() {
    QStringList names;
    for (const Chip* chip : at28::chip::offered())
        names << nameOf(chip);
    QCOMPARE(names, QStringList({"AT28C16", "AT28C64", "AT28C64B", "AT28C256", "SST39SF010A", "SST39SF020A",
                                 "SST39SF040"}));
}

// What the firmware and the simulations take for granted of a row.
void TestChips::everyRowKeepsTheFamilyRules() {
    for (const Chip& chip : at28::chip::kChips) {
        const QString name = nameOf(&chip);
        QCOMPARE(chip.bytes, std::uint32_t(1) << chip.addressLines);
        QVERIFY2(at28::chip::byCode(chip.code) == &chip, qPrintable(name));
        if (chip.writesPages()) {
            // A page is one of the fast frames' blocks, so a block never
            // straddles two pages.
            QCOMPARE(chip.pageBytes, int(AT28_PAGE_SIZE));
            QVERIFY2(chip.loadWindowUs > 0, qPrintable(name));
        } else {
            QCOMPARE(chip.loadWindowUs, std::uint32_t(0));
        }
        if (chip.protection.present()) {
            QVERIFY2(chip.protection.a < chip.bytes && chip.protection.b < chip.bytes, qPrintable(name));
            // The sequence's two addresses are each other's complement over
            // the chip's lines below A15 (1555/0AAA, 5555/2AAA).
            QCOMPARE(std::uint32_t(chip.protection.a ^ chip.protection.b), chip.addressMask() & 0x7FFF);
        }
        QCOMPARE(chip.kind == at28::chip::Kind::Flash, chip.id != 0);
        QCOMPARE(chip.kind == at28::chip::Kind::Flash, chip.sectorBytes != 0);
    }
}

void TestChips::firmwareFindsEachOfferedChip() {
    for (const Chip* chip : at28::chip::offered()) {
        const at28_part* part = at28_part_find(chip->code);
        QVERIFY2(part, qPrintable(nameOf(chip)));
        QCOMPARE(part->bytes, chip->bytes);
        QCOMPARE(std::uint32_t(at28_part_mask(part)), chip->addressMask());
        QCOMPARE(bool(at28_part_protects(part)), chip->protection.present());
    }
}

void TestChips::firmwareRefusesUnknownCodes_data() {
    QTest::addColumn<int>("code");

    QTest::newRow("zero") << 0;
    QTest::newRow("one past the table") << int(std::size(at28::chip::kChips)) + 1;
    QTest::newRow("FF") << 0xFF;
}

void TestChips::firmwareRefusesUnknownCodes() {
    QFETCH(int, code);
    QVERIFY(!at28_part_find(std::uint8_t(code)));
}

QTEST_APPLESS_MAIN(TestChips)
#include "tst_chips.moc"
