// The checksum figures and their report text: the CRC-32 is the one every
// tool prints (the standard check value of "123456789" is CBF43926), gaps in
// a file are left out of both figures, and the range says what was counted.

#include "image/checksum.h"

#include <QtTest>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

ChipCells noBytes()
{
    return ChipCells(kChipSize, -1);
}

ChipCells bytesAt(int address, const QByteArray& bytes, ChipCells cells = noBytes())
{
    for (int i = 0; i < bytes.size(); ++i)
        cells[std::size_t(address + i)] = std::uint8_t(bytes[i]);
    return cells;
}

// Cells 16*n + 22 of an image: what cargarhex leaves for one record.
void putRecord(MemoryImage& image, int& p, int address, const QByteArray& data)
{
    image.vector[p++] = std::int16_t(data.size());
    image.vector[p++] = std::int16_t(address >> 8);
    image.vector[p++] = std::int16_t(address & 0xFF);
    image.vector[p++] = 0;
    for (char c : data)
        image.vector[p++] = std::uint8_t(c);
    image.vector[p++] = 0;  // checksum cell, not looked at
    image.vector[p++] = 0;  // separator
}

}  // namespace

class TestChecksum : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void wholeRead();
    void fileBytesWithinTheChip();
};

void TestChecksum::text_data()
{
    QTest::addColumn<int>("cellsCase");
    QTest::addColumn<QString>("expected");
    QTest::newRow("check value") << 0 << "... Suma = 01DD   CRC32 = 0xCBF43926 (0100-0108)";
    QTest::newRow("nothing") << 1 << "... Suma = 0000   CRC32 = 0x00000000 (ningun Byte en 0000-1FFF)";
    QTest::newRow("one byte at 1FFF") << 2 << "... Suma = 0000   CRC32 = 0xD202EF8D (1FFF-1FFF)";
    // "1234" at 0000 and "56789" at 1000: the figures of "123456789", the gap left out.
    QTest::newRow("gap") << 3 << "... Suma = 01DD   CRC32 = 0xCBF43926 (0000-1004, 9 Bytes)";
    // 8192 bytes of FF: the sum wraps at 16 bits.
    QTest::newRow("erased chip") << 4 << "... Suma = E000   CRC32 = 0xB4293435 (0000-1FFF)";
}

void TestChecksum::text()
{
    QFETCH(int, cellsCase);
    QFETCH(QString, expected);
    ChipCells cells = noBytes();
    switch (cellsCase) {
    case 0:
        cells = bytesAt(0x100, "123456789");
        break;
    case 2:
        cells = bytesAt(0x1FFF, QByteArray(1, '\0'));
        break;
    case 3:
        cells = bytesAt(0x1000, "56789", bytesAt(0, "1234"));
        break;
    case 4:
        cells = bytesAt(0, QByteArray(kChipSize, char(0xFF)));
        break;
    default:
        break;
    }
    QCOMPARE(QString::fromStdString(checksumText(checksumOf(cells), kChipSize)), expected);
}

void TestChecksum::wholeRead()
{
    ReadImage read;
    for (int a = 0; a < kChipSize; ++a)
        read.vectorleido[std::size_t(a)] = 0xFF;
    read.vectorleido[kChipSize] = 0x12;  // past the chip: never counted
    const Checksum c = checksumOfRead(read, kChipSize);
    QCOMPARE(c.first, 0);
    QCOMPARE(c.last, kChipSize - 1);
    QCOMPARE(c.count, kChipSize);
    QCOMPARE(c.crc, 0xB4293435u);
}

void TestChecksum::fileBytesWithinTheChip()
{
    MemoryImage image;
    int p = 0;
    putRecord(image, p, 0x0100, "123X5");
    putRecord(image, p, 0x0103, "4");   // a later record over an earlier byte, as the grids show it
    putRecord(image, p, 0x0105, "6789");
    putRecord(image, p, 0x2000, "zz");  // beyond the chip: left out, not wrapped
    image.vector[p] = 0;
    image.largovector = p;
    QCOMPARE(QString::fromStdString(checksumText(checksumOfFile(image, kChipSize), kChipSize)),
             "... Suma = 01DD   CRC32 = 0xCBF43926 (0100-0108)");
}

QTEST_MAIN(TestChecksum)
#include "tst_checksum.moc"
