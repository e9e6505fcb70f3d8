// Erase, blank check, stopping between blocks and the bytes a verify read,
// against the board model in-process: every exchange is real protocol.

#include "common/boardline.h"
#include "link/chipcommands.h"
#include "linkfixtures.h"

#include <QtTest>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

// A host that asks to stop at its n-th question (counted from 1); 0 never.
class StoppingHost : public RecordingHost {
public:
    int stopAt = 0;
    int asked = 0;
    bool stopRequested() override { return stopAt > 0 && ++asked >= stopAt; }
};

struct Rig {
    // The board model is ours; these cases are the classic protocol's.
    Rig() { commands.setClassicOnly(true); }
    BoardLine line;
    SerialLink link{line};
    StoppingHost host;
    ChipCommands commands{link, host};
};

QByteArray header(char command, int address)
{
    return command + bytes({16, address >> 8, address & 0xFF, 0});
}

// What the erase puts on the line: the probe, 512 write blocks of FF, the
// read's "c" and 512 read blocks.
QByteArray eraseTraffic()
{
    QByteArray t = "c";
    for (int a = 0; a < kChipSize; a += 16)
        t += header('w', a) + QByteArray(16, char(0xFF));
    t += 'c';
    for (int a = 0; a < kChipSize; a += 16) {
        t += header('r', a);
        t += QByteArray(16, '\0');  // fillers
    }
    return t + 'c';
}

// The line index (from 1) of the data byte at `address` in the erase's read-back.
long readBackIndex(int address)
{
    const long writes = 1 + 512L * 21;
    return writes + 1 + (address / 16) * 21L + 5 + (address % 16) + 1;
}

void fillPattern(BoardLine& line)
{
    for (int a = 0; a < kChipSize; ++a)
        line.board().chip()[std::size_t(a)] = std::uint8_t(a * 7 + 3);
}

}  // namespace

class TestLinkTools : public QObject {
    Q_OBJECT
private slots:
    void eraseWritesFFAndReadsBack();
    void eraseVerdicts_data();
    void eraseVerdicts();
    void blankCheck_data();
    void blankCheck();
    void stopBetweenBlocks_data();
    void stopBetweenBlocks();
    void verifyKeepsWhatItRead();
};

void TestLinkTools::eraseWritesFFAndReadsBack()
{
    Rig rig;
    fillPattern(rig.line);
    ReadImage read;
    int shown = 0;
    QCOMPARE(rig.commands.borrar(read, [&] { ++shown; }), CommandOutcome::Completed);
    QCOMPARE(maskFillers(rig.line.sent()), maskFillers(eraseTraffic()));
    for (int a = 0; a < kChipSize; ++a) {
        QCOMPARE(rig.line.board().chip()[std::size_t(a)], std::uint8_t(0xFF));
        QCOMPARE(read.vectorleido[std::size_t(a)], std::int16_t(0xFF));
    }
    QCOMPARE(read.textoleido.size(), std::size_t(512 * 45));
    QCOMPARE(shown, 1);
    QCOMPARE(rig.host.log, (QStringList{kTime + "... Coneccion Exitosa .........Borrando!!!",
                                        kTime + "... Modo clasico a 9600 baudios", kTime + "... Borrado correcto"}));
    QCOMPARE(rig.host.status(), "B O R R A D O    E X I T O S O ...");
    QCOMPARE(rig.host.avisos, 0);
}

void TestLinkTools::eraseVerdicts_data()
{
    QTest::addColumn<QList<int>>("stuck");  // addresses whose read-back comes in as 00
    QTest::addColumn<long>("wrongEcho");    // line index of an echo that comes back wrong; 0 none
    QTest::addColumn<QString>("verdict");
    QTest::newRow("one byte left") << QList<int>{0x155} << 0L
                                   << "... Borrado con 1 Bytes sin borrar, el primero en la direccion 0155";
    QTest::newRow("two bytes left") << QList<int>{0x1FFF, 0x0800} << 0L
                                    << "... Borrado con 2 Bytes sin borrar, el primero en la direccion 0800";
    // Index 7 is the first data byte of the first write block (1 the probe,
    // 2 the "w", 3 to 6 the header): a header that comes back wrong ends the
    // command instead.
    QTest::newRow("wrong echo") << QList<int>{} << 7L << "... Borrado con 1 Bytes no confirmados por el programador";
    QTest::newRow("both") << QList<int>{0x10} << 7L
                          << "... Borrado con 1 Bytes sin borrar, el primero en la direccion 0010";
}

void TestLinkTools::eraseVerdicts()
{
    QFETCH(QList<int>, stuck);
    QFETCH(long, wrongEcho);
    QFETCH(QString, verdict);
    Rig rig;
    rig.line.setTamper([&](long i, std::uint8_t, const QByteArray& reply) {
        for (int a : stuck)
            if (i == readBackIndex(a))
                return QByteArray(1, '\0');
        if (i == wrongEcho)
            return QByteArray(1, char(~reply.at(0)));
        return reply;
    });
    ReadImage read;
    int shown = 0;
    QCOMPARE(rig.commands.borrar(read, [&] { ++shown; }), CommandOutcome::WithErrors);
    QCOMPARE(rig.host.log.last(), kTime + verdict);
    QCOMPARE(rig.host.status(), "E R R O R  en el  B O R R A D O ...");
    QCOMPARE(shown, 1);  // the grids show what was read back, good or not
    for (int a : stuck)
        QCOMPARE(read.vectorleido[std::size_t(a)], std::int16_t(0));
}

void TestLinkTools::blankCheck_data()
{
    QTest::addColumn<QList<int>>("written");  // addresses that hold 00
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("blank");
    QTest::newRow("erased") << QList<int>{} << "... Memoria vacia: los 8192 Bytes son FF" << true;
    QTest::newRow("first byte") << QList<int>{0}
                                << "... Memoria no vacia: 1 Bytes distintos de FF, el primero en la direccion 0000"
                                << false;
    QTest::newRow("two") << QList<int>{0x1FFF, 0x0800}
                         << "... Memoria no vacia: 2 Bytes distintos de FF, el primero en la direccion 0800" << false;
}

void TestLinkTools::blankCheck()
{
    QFETCH(QList<int>, written);
    QFETCH(QString, verdict);
    QFETCH(bool, blank);
    Rig rig;
    for (int a : written)
        rig.line.board().chip()[std::size_t(a)] = 0;
    ReadImage read;
    int shown = 0;
    QCOMPARE(rig.commands.comprobarVacio(read, [&] { ++shown; }),
             blank ? CommandOutcome::Completed : CommandOutcome::WithErrors);
    QCOMPARE(rig.host.log, (QStringList{kTime + "... Coneccion Exitosa!!!........Comprobando si esta vacia",
                                        kTime + "... Modo clasico a 9600 baudios", kTime + verdict}));
    QCOMPARE(rig.host.status(), blank ? "M E M O R I A    V A C I A ..." : "M E M O R I A    N O    V A C I A ...");
    QCOMPARE(shown, 1);
    QCOMPARE(read.textoleido.size(), std::size_t(512 * 45));
    // Nothing is written: only the probe, "c" and read blocks went out.
    QVERIFY(!maskFillers(rig.line.sent()).contains('w'));
}

void TestLinkTools::stopBetweenBlocks_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    // The host is asked once before each block; stopping at the 4th question
    // leaves three whole blocks done.
    QTest::newRow("leer") << "leer" << 4 << "... Lectura Interrumpida por el usuario en la direccion 0030"
                          << "E R R O R  en la  L E C T U R A ...";
    QTest::newRow("grabar") << "grabar" << 4 << "... Grabacion Interrumpida por el usuario en la direccion 0030"
                            << "E R R O R  en la  G R A V A C I O N ...";
    QTest::newRow("verificar") << "verificar" << 4
                               << "... Verificacion Interrumpida por el usuario en la direccion 0030"
                               << "E R R O R  en la  V E R I F I C A C I O N ...";
    QTest::newRow("editado") << "editado" << 4 << "... Grabacion Interrumpida por el usuario en la direccion 0030"
                             << "E R R O R  en la  G R A V A C I O N ...";
    QTest::newRow("borrar, writing") << "borrar" << 4
                                     << "... Operacion de Borrado Interrumpida por el usuario en la direccion 0030"
                                     << "E R R O R  en el  B O R R A D O ...";
    QTest::newRow("borrar, reading back") << "borrar" << 512 + 4
                                          << "... Operacion de Borrado Interrumpida por el usuario en la direccion "
                                             "0030"
                                          << "E R R O R  en el  B O R R A D O ...";
    QTest::newRow("vacio") << "vacio" << 1
                           << "... Comprobacion Interrumpida por el usuario en la direccion 0000"
                           << "E R R O R  en la  C O M P R O B A C I O N ...";
}

void TestLinkTools::stopBetweenBlocks()
{
    QFETCH(QString, command);
    QFETCH(int, stopAt);
    QFETCH(QString, line);
    QFETCH(QString, status);
    Rig rig;
    fillPattern(rig.line);
    MemoryImage image;
    std::vector<FileRecord> records;
    for (int a = 0; a < 0x100; a += 16)
        records.push_back({a, 0, QByteArray(16, char(0x5A))});
    putRecords(image, records);
    FakeRows rows;
    rows.lastRow = 15;
    ReadImage read;
    read.textoleido = "previous read";
    int shown = 0;
    rig.host.stopAt = stopAt;
    CommandOutcome outcome = CommandOutcome::Completed;
    if (command == "leer")
        rig.commands.leer(read, [&] { ++shown; });
    else if (command == "grabar")
        rig.commands.grabar(image);
    else if (command == "verificar")
        rig.commands.verificar(image);
    else if (command == "editado")
        rig.commands.editado(rows);
    else if (command == "borrar")
        rig.commands.borrar(read, [&] { ++shown; });
    else
        rig.commands.comprobarVacio(read, [&] { ++shown; });
    outcome = rig.commands.lastOutcome();

    QCOMPARE(outcome, CommandOutcome::Stopped);
    QCOMPARE(rig.host.log.last(), kTime + line);
    QCOMPARE(rig.host.status(), status);
    QCOMPARE(rig.host.avisos, 0);
    QCOMPARE(shown, 0);
    QCOMPARE(read.textoleido, std::string("previous read"));  // a stopped read keeps the last good one

    // Whole blocks only: what went out is the probe, the operation's "c"
    // where it sends one, and blocks of 21 bytes.
    const QByteArray sent = rig.line.sent();
    const int lead = (command == "leer" || command == "verificar" || command == "vacio") ? 2 : 1;
    const int extra = command == "borrar" && stopAt > 512 ? 1 : 0;  // the read-back's "c"
    QCOMPARE((sent.size() - lead - extra) % 21, 0);
    QCOMPARE((sent.size() - lead - extra) / 21, stopAt - 1);

    // The board is at command level: the next command works.
    rig.host.stopAt = 0;
    ReadImage next;
    QVERIFY(rig.commands.leer(next, nullptr));
    QCOMPARE(rig.host.log.last(), kTime + "... Lectura Concluida!!!");
}

void TestLinkTools::verifyKeepsWhatItRead()
{
    Rig rig;
    fillPattern(rig.line);
    MemoryImage image;
    const FileRecord r{0x120, 0, bytes({1, 2, 3, 4})};
    // A record past the chip is compared where the chip sees it (0100).
    const FileRecord beyond{0x2100, 0, bytes({9})};
    putRecords(image, {r, beyond});
    QCOMPARE(rig.commands.verificar(image), CommandOutcome::Completed);
    const auto& kept = rig.commands.verifiedBytes();
    for (int a = 0; a < kChipSize; ++a) {
        const bool inFile = (a >= 0x120 && a < 0x124) || a == 0x100;
        QCOMPARE(kept[std::size_t(a)], inFile ? std::int16_t(std::uint8_t(a * 7 + 3)) : std::int16_t(-1));
    }
}

QTEST_MAIN(TestLinkTools)
#include "tst_linktools.moc"
