#pragma once
// Exchanges with the board, one reply per byte sent, shared by the in-process
// model tests and the tests of at28sim over its pty: the same table must hold
// for both. Faults whose effect is timing or the line itself (late, hang-up)
// are tested apart.

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QTest>

#include <initializer_list>

inline QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// One reply per byte: each byte of `values` is a one-byte reply.
inline QByteArrayList echoes(const QByteArray& values) {
    QByteArrayList out;
    for (char v : values)
        out.append(QByteArray(1, v));
    return out;
}

inline QByteArray indices(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out.append(static_cast<char>(i));
    return out;
}

inline void addExchangeColumns() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArrayList>("replies");
}

inline void addProtocolRows() {
    const QByteArray readHeader = bytes({'r', 16, 0x01, 0x20, 0});
    QTest::newRow("probe") << QString() << QByteArray("c") << QByteArrayList{"c"};
    QTest::newRow("erased block read")
        << QString() << readHeader + indices(16)
        << echoes(readHeader) + echoes(QByteArray(16, char(0xFF)));
    // Count 2 and type 7: the header is echoed whatever it holds.
    QTest::newRow("odd header echoed")
        << QString() << bytes({'r', 2, 0xAB, 0xCD, 0x07, 0, 1})
        << echoes(bytes({'r', 2, 0xAB, 0xCD, 0x07, 0xFF, 0xFF}));
    // The read sends zeros: the reply is the chip byte, whatever was sent.
    const QByteArray write = bytes({'w', 3, 0x00, 0x40, 0, 0x11, 0x22, 0x33});
    const QByteArray read = bytes({'r', 3, 0x00, 0x40, 0, 0, 0, 0});
    QTest::newRow("write, read back")
        << QString() << write + read << echoes(write) + echoes(bytes({'r', 3, 0x00, 0x40, 0, 0x11, 0x22, 0x33}));
    const QByteArray wrapWrite = bytes({'w', 2, 0x1F, 0xFF, 0, 0xA1, 0xA2});
    const QByteArray wrapRead = bytes({'r', 2, 0x1F, 0xFF, 0, 0, 0});
    QTest::newRow("block wraps at 2000")
        << QString() << wrapWrite + wrapRead + bytes({'r', 1, 0, 0, 0, 9})
        << echoes(wrapWrite) + echoes(bytes({'r', 2, 0x1F, 0xFF, 0, 0xA1, 0xA2})) +
               echoes(bytes({'r', 1, 0, 0, 0, 0xA2}));
    // Row 600 of the editor is address 2580: the chip sees 0580.
    QTest::newRow("address beyond the chip")
        << QString() << bytes({'w', 1, 0x25, 0x80, 0, 0x5A, 'r', 1, 0x05, 0x80, 0, 0})
        << echoes(bytes({'w', 1, 0x25, 0x80, 0, 0x5A, 'r', 1, 0x05, 0x80, 0, 0x5A}));
    // The firmware answers every byte: one that is not a command gets "?".
    QTest::newRow("stray bytes refused")
        << QString() << bytes({'x', 0, 'C', 'c'}) << QByteArrayList{"?", "?", "?", "c"};
    // Only data records reach the chip: an address record is echoed, not written.
    const QByteArray addressRecord = bytes({'w', 2, 0x00, 0x80, 0x04, 0x12, 0x34});
    QTest::newRow("type other than 0 not written")
        << QString() << addressRecord + bytes({'r', 2, 0x00, 0x80, 0, 0, 0})
        << echoes(addressRecord) + echoes(bytes({'r', 2, 0x00, 0x80, 0, 0xFF, 0xFF}));
    QTest::newRow("count 0 ends at header")
        << QString() << bytes({'w', 0, 0, 0, 0, 'c'}) << echoes(bytes({'w', 0, 0, 0, 0})) + QByteArrayList{"c"};
    // 'c' as an address byte is data, not a probe; 0x6300 wraps to 0x0300.
    QTest::newRow("c inside a header")
        << QString() << bytes({'r', 1, 'c', 0, 0, 0, 'c'})
        << echoes(bytes({'r', 1, 'c', 0, 0, 0xFF})) + QByteArrayList{"c"};
}

inline void addFaultRows() {
    QTest::newRow("silent") << "silent" << QByteArray("cr") << QByteArrayList{"", ""};
    QTest::newRow("silent after 2") << "silent-after:2" << QByteArray("ccc") << QByteArrayList{"c", "c", ""};
    QTest::newRow("wrong echo on probe")
        << "wrong-echo:1" << QByteArray("cc") << QByteArrayList{bytes({'c' ^ 0xFF}), "c"};
    // The echo of the data byte is wrong, the chip still gets the byte.
    QTest::newRow("wrong echo on data")
        << "wrong-echo:6" << bytes({'w', 1, 0, 0x10, 0, 0x3A, 'r', 1, 0, 0x10, 0, 0})
        << echoes(bytes({'w', 1, 0, 0x10, 0, 0xC5, 'r', 1, 0, 0x10, 0, 0x3A}));
    QTest::newRow("wrong echo on refused byte")
        << "wrong-echo:1" << QByteArray("xc") << QByteArrayList{bytes({'?' ^ 0xFF}), "c"};
    QTest::newRow("upper C to probe only")
        << "upper-c" << bytes({'c', 'r', 1, 'c', 0, 0, 0})
        << QByteArrayList{"C"} + echoes(bytes({'r', 1, 'c', 0, 0, 0xFF}));
    QTest::newRow("two c") << "two-c" << QByteArray("cc") << QByteArrayList{"cc", "cc"};
}
