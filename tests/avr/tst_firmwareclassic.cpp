// The firmware's protocol built with its fast extension left out, as the
// firmware for a classic-only board is: the finding-out block is a read
// like any other, and the extension's letters are unknown commands.

#include "firmware/protocol.h"

#include <QTest>

#include <array>

namespace {

// Feeds host bytes to the protocol one at a time and compares the replies with what a board
// without fast mode gives. The fake chip backs reads with a known pattern, and each test builds
// its own chip and protocol state, so nothing carries over. Both tests end with a "c" probe, whose
// echo proves the board is back at command level.
struct Chip {
    Chip()
    {
        for (int a = 0; a < AT28_CHIP_SIZE; ++a)
            memory[a] = std::uint8_t(a * 11 + 3);
        // The context is this object's own address, so a copied Chip would still read the
        // original's memory. Writes report success but store nothing.
        ops = {this, [](void* c, std::uint32_t a) { return static_cast<Chip*>(c)->memory[a]; },
               [](void*, std::uint32_t, const std::uint8_t*, std::uint8_t) -> std::uint8_t { return 1; }, nullptr,
               nullptr, nullptr, nullptr, nullptr, nullptr};
    }
    QByteArray bytes(int address, int n) const
    {
        // No wrap at the chip's end: address + n must stay within memory. 0x1FF0 + 16 just fits.
        return QByteArray(reinterpret_cast<const char*>(memory.data()) + address, n);
    }
    std::array<std::uint8_t, AT28_CHIP_SIZE> memory{};
    at28_chip_ops ops{};
};

QByteArray feed(at28_protocol& p, const QByteArray& bytes)
{
    QByteArray replies;
    for (char byte : bytes)
        replies += char(at28_protocol_feed(&p, std::uint8_t(byte)));
    return replies;
}

}  // namespace

class TestFirmwareClassic : public QObject {
    Q_OBJECT

private slots:
    void findingOutBlockIsARead();
    void extensionLettersAreUnknown();
};

void TestFirmwareClassic::findingOutBlockIsARead()
{
    Chip chip;
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    const QByteArray header("r\x10\x1F\xF0\xA5", 5);
    // Marker and nonce together must fill the header's count of 16; the explicit 8 keeps the zero
    // bytes.
    const QByteArray data = QByteArray(reinterpret_cast<const char*>(at28_marker), AT28_MARKER_SIZE) +
                            QByteArray("\x12\x34\0\0\0\0\0\0", 8);
    QCOMPARE(feed(p, header + data), header + chip.bytes(0x1FF0, 16));
    QCOMPARE(feed(p, "c"), QByteArray("c"));
}

void TestFirmwareClassic::extensionLettersAreUnknown()
{
    Chip chip;
    at28_protocol p;
    at28_protocol_init(&p, &chip.ops);
    // With the extension these five bytes would start a rate change; here each gets its own "?".
    QCOMPARE(feed(p, QByteArray("F\x02\xFD\x55\x5A", 5)), QByteArray("?????"));
    QCOMPARE(feed(p, "RPEBLUQ"), QByteArray("???????"));
    // A limit of 0 means no block was left open.
    QCOMPARE(int(at28_protocol_quiet_limit(&p)), 0);
    QCOMPARE(feed(p, "c"), QByteArray("c"));
}

QTEST_APPLESS_MAIN(TestFirmwareClassic)
#include "tst_firmwareclassic.moc"
