// at28sim-avr --part over its pseudo-terminal, opened with QSerialPort as the
// program opens it: the chip file sized by the part, the host naming the
// chip in fast mode, one page through the firmware's algorithm for it, and
// the simulator's report (the part, its write cycles, no violation).

#include "avrsim.h"
#include "firmware/protocol.h"
#include "src/chip/chips.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

constexpr int kReplyMs = 5000;  // a reply that is due comes long before this

class Host {
public:
    explicit Host(const QString& device) { m_port.setPortName(device); }

    bool open() {
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        m_port.setBaudRate(QSerialPort::Baud9600);
        m_port.clear();
        return true;
    }

    QByteArray exchange(const QByteArray& bytes, int expected) {
        m_port.write(bytes);
        m_port.waitForBytesWritten(kReplyMs);
        QDeadlineTimer deadline(kReplyMs);
        QByteArray got = m_port.readAll();
        while (got.size() < expected && !deadline.hasExpired()) {
            m_port.waitForReadyRead(int(deadline.remainingTime()));
            got += m_port.readAll();
        }
        return got;
    }

    // One byte at a time at 9600, as the classic protocol goes.
    QByteArray classic(const QByteArray& bytes) {
        QByteArray replies;
        for (char byte : bytes)
            replies += exchange(QByteArray(1, byte), 1);
        return replies;
    }

    bool enterFast() {
        if (classic(QByteArray("F") + char(AT28_RATE_1M) + char(~AT28_RATE_1M)) !=
            QByteArray("F") + char(AT28_RATE_1M) + 'K')
            return false;
        m_port.setBaudRate(1000000);
        QThread::msleep(AT28_SETTLE_MS);
        return exchange("\x55\x5A", 2) == QByteArray("\xA5") + char(AT28_RATE_1M);
    }

    void backToClassic() {
        m_port.setBaudRate(QSerialPort::Baud9600);
        QThread::msleep(AT28_SETTLE_MS);
    }

private:
    QSerialPort m_port;
};

QByteArray withCrc(const QByteArray& bytes) {
    const std::uint16_t crc =
        at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint16_t(bytes.size()));
    return bytes + char(crc >> 8) + char(crc & 0xFF);
}

// Offered or not: the flash rows are in the table before the program serves them.
const at28::chip::Chip& inTable(const QString& name) {
    for (const at28::chip::Chip& part : at28::chip::kChips)
        if (QLatin1String(part.name.data(), qsizetype(part.name.size())) == name)
            return part;
    qFatal("no chip %s", qPrintable(name));
}

QByteArray status(char letter, int argument) { return QByteArray(1, letter) + char(argument); }

QByteArray pattern(int n) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(1 + i * 3));
    return bytes;
}

}  // namespace

class TestAvrSimParts : public QObject {
    Q_OBJECT

private slots:
    void eachPart_data();
    void eachPart();
    void unknownPartRefused();
};

void TestAvrSimParts::eachPart_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("cyclesPerPage");
    QTest::addColumn<int>("top");  // the last byte a classic block reaches

    QTest::newRow("AT28C16") << "at28c16" << "AT28C16" << 2048 << int(AT28_PAGE_SIZE) << 2047;
    QTest::newRow("AT28C64") << "AT28C64" << "AT28C64" << 8192 << int(AT28_PAGE_SIZE) << 8191;
    QTest::newRow("AT28C64B") << "AT28C64B" << "AT28C64B" << 8192 << 1 << 8191;
    QTest::newRow("AT28C256") << "AT28C256" << "AT28C256" << 32768 << 1 << 32767;
    // A classic address has 16 bits.
    QTest::newRow("SST39SF010A") << "sst39sf010a" << "SST39SF010A" << 131072 << int(AT28_PAGE_SIZE) << 0xFFFF;
    QTest::newRow("SST39SF020A") << "SST39SF020A" << "SST39SF020A" << 262144 << int(AT28_PAGE_SIZE) << 0xFFFF;
    QTest::newRow("SST39SF040") << "SST39SF040" << "SST39SF040" << 524288 << int(AT28_PAGE_SIZE) << 0xFFFF;
}

// A page at 0 through the fast frames, then a classic block at the chip's
// top (a flash chip's: where 16 bits reach): both in the chip file, byte for
// byte, nothing else written.
void TestAvrSimParts::eachPart() {
    QFETCH(QString, part);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, cyclesPerPage);
    QFETCH(int, top);
    QTemporaryDir dir;
    AvrSim sim(dir.path());
    QVERIFY2(sim.start({"--part", part, "--fast"}), qPrintable(sim.errorString()));
    QFile file(sim.chipPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray(size, char(0xFF)));
    file.close();
    {
        Host host(sim.linkPath());
        QVERIFY(host.open());
        QVERIFY(host.enterFast());
        const int code = inTable(name).code;
        QCOMPARE(host.exchange(withCrc(QByteArray(1, AT28_CHOOSE) + char(code)), 2), status('K', code));
        QCOMPARE(host.exchange(withCrc(QByteArray("P") + char(0) + char(0) + pattern(AT28_PAGE_SIZE)), 3),
                 status('K', 0) + char(0));
        QCOMPARE(host.exchange(withCrc("Q"), 2), status('K', 0));
        host.backToClassic();
        const QByteArray block = QByteArray("w\x01", 2) + char(top >> 8) + char(top & 0xFF) + char(0) + char(0x42);
        QCOMPARE(host.classic(block), block);
    }
    const AvrSim::Report report = sim.stop();
    QCOMPARE(report.value("part"), name);
    QCOMPARE(report.value("violations"), QString("0"));
    QCOMPARE(report.value("zero_to_one_programs"), QString("0"));
    QCOMPARE(report.value("id_mode"), QString("off"));
    QCOMPARE(report.value("write_cycles").toInt(), cyclesPerPage + 1);
    QByteArray expected(size, char(0xFF));
    expected.replace(0, AT28_PAGE_SIZE, pattern(AT28_PAGE_SIZE));
    expected[top] = char(0x42);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

void TestAvrSimParts::unknownPartRefused() {
    QProcess sim;
    sim.start(AvrSim::executable(), {"--link", "x", "--part", "AT28C512"});
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 2);
    QVERIFY(sim.readAllStandardError().contains("unknown part 'AT28C512'"));
}

QTEST_GUILESS_MAIN(TestAvrSimParts)
#include "tst_avrsimparts.moc"
