// Reading a program file whole and writing the read image's text whole, on
// real files: what is read is every byte, what is refused is left unread, and
// a failed write leaves nothing behind.

#include "image/memoryimage.h"
#include "image/programfile.h"

#include <QtTest>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace at28;

namespace {

std::string local(const QString& path)
{
    // The functions under test take the path as bytes, so it is encoded the way Qt encodes file
    // names for the system.
    return QFile::encodeName(path).toStdString();
}

QByteArray readBack(const QString& path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened from passing as an empty one, which the
    // "nothing" row of writeThenReadBack expects.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

std::string everyByte()
{
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        for (int b = 0; b < 256; ++b)
            bytes += char(b);
    }
    // The length is given because the text ends in two NULs, which the plain constructor would
    // drop: 11 characters of record, 5 of line breaks and 2 NULs make 18.
    return bytes + std::string(":00000001FF\r\n\r\n\n\0\0", 18);
}

}  // namespace

// The pairs with a `_data` slot run once per row. Tests that list their folder afterwards make one
// of their own, since m_dir gathers files from the other tests.
class TestProgramFile : public QObject {
    Q_OBJECT

private slots:
    void readsEveryByte_data();
    void readsEveryByte();
    void tooLargeIsRefusedUnread_data();
    void tooLargeIsRefusedUnread();
    void unreadable_data();
    void unreadable();
    void writeThenReadBack_data();
    void writeThenReadBack();
    void writeReplacesAndKeepsPermissions();
    void writeThroughALinkKeepsTheLink();
    void writeFailures_data();
    void writeFailures();
    void fifoIsWrittenInPlace_data();
    void fifoIsWrittenInPlace();

private:
    QTemporaryDir m_dir;
};

void TestProgramFile::readsEveryByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one record") << QByteArray(":0400000001020304F2\r\n:00000001FF\r\n");
    const std::string all = everyByte();
    QTest::newRow("NULs, CR, LF and every byte") << QByteArray(all.data(), qsizetype(all.size()));
    // The limit itself is still allowed; tooLargeIsRefusedUnread takes the same constant plus one.
    // The pair pins the edge from both sides.
    QTest::newRow("exactly the largest") << QByteArray(qsizetype(kMaxFileBytes), 'S');
}

void TestProgramFile::readsEveryByte()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath("p.hex");
    QVERIFY(writeFile(path, bytes));
    const ProgramFile file = readProgramFile(local(path));
    QCOMPARE(file.outcome, FileRead::Read);
    QCOMPARE(file.text.size(), size_t(bytes.size()));
    // QVERIFY prints only the expression on failure, where a QCOMPARE would try to print the
    // contents of a file that may be of the largest size.
    QVERIFY(file.text == bytes.toStdString());
}

void TestProgramFile::tooLargeIsRefusedUnread_data()
{
    QTest::addColumn<QString>("path");  // empty: a file one byte past the limit
    QTest::newRow("file one byte too large") << QString();
    // A device has no size to look at first: it must still not be read to its end.
    QTest::newRow("endless device") << "/dev/zero";
}

void TestProgramFile::tooLargeIsRefusedUnread()
{
    QFETCH(QString, path);
    if (path.isEmpty()) {
        path = m_dir.filePath("big.hex");
        QVERIFY(writeFile(path, ":"));
        // Growing the file by its size spares building and writing the whole content, and the
        // added part reads as zeros.
        std::filesystem::resize_file(local(path), kMaxFileBytes + 1);
    }
    const ProgramFile file = readProgramFile(local(path));
    QCOMPARE(file.outcome, FileRead::TooLarge);
    QVERIFY(file.text.empty());
}

void TestProgramFile::unreadable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reason");  // the start of the Spanish reason
    QTest::newRow("missing") << "missing" << QByteArray("No existe el archivo");
    QTest::newRow("folder") << "folder" << QByteArray("Es una carpeta, no un archivo");
    QTest::newRow("in a missing folder") << "deep" << QByteArray("No existe el archivo");
    QTest::newRow("no read permission") << "mode0000" << QByteArray("Permiso denegado");
    QTest::newRow("FIFO no program writes into") << "fifo" << QByteArray("no llega ningun dato");
}

void TestProgramFile::unreadable()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    // No branch below handles "missing", so this path stays as a name that nothing has created.
    QString path = m_dir.filePath("nothing-" + kind);
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(local(path).c_str(), 0600), 0);
    else if (kind == "deep")
        path = m_dir.filePath("no/such/folder/p.hex");
    else if (kind == "mode0000") {
        // Root passes the permission check, so the read would succeed and the row would fail for
        // no fault of the reader.
        if (::geteuid() == 0)
            QSKIP("root reads any file whatever its mode");
        // The content is a valid end record, so the mode alone can be what makes the read fail.
        QVERIFY(writeFile(path, ":00000001FF\r\n"));
        QVERIFY(QFile::setPermissions(path, {}));
    }
    const ProgramFile file = readProgramFile(local(path));
    QCOMPARE(file.outcome, FileRead::Unreadable);
    QVERIFY(file.text.empty());
    // Only the start is compared, so the message may go on after the reason.
    QVERIFY2(QByteArray::fromStdString(file.error).startsWith(reason), file.error.c_str());
}

void TestProgramFile::writeThenReadBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("only a line break") << QByteArray("\r\n");
    QTest::newRow("a read of 512 records") << QByteArray(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n").repeated(512) + "\r\n";
    const std::string all = everyByte();
    QTest::newRow("NULs and every byte") << QByteArray(all.data(), qsizetype(all.size()));
    QTest::newRow("nothing") << QByteArray();
}

void TestProgramFile::writeThenReadBack()
{
    QFETCH(QByteArray, bytes);
    // Each row gets a fresh name, so writeWhole has to create the file here; replacing one is
    // tested in the next slot.
    const QString path = m_dir.filePath(QStringLiteral("saved-%1.hex").arg(QTest::currentDataTag()));
    QVERIFY(writeWhole(local(path), bytes.toStdString()));
    // Read back through Qt first, so a mistake shared by writeWhole and readProgramFile cannot
    // cancel itself out.
    QCOMPARE(readBack(path), bytes);
    const ProgramFile file = readProgramFile(local(path));
    QCOMPARE(file.outcome, FileRead::Read);
    QVERIFY(file.text == bytes.toStdString());
}

void TestProgramFile::writeReplacesAndKeepsPermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("read.hex");
    // The old text is longer than the new one, so writing over it without cutting it short would
    // leave a tail that the read below finds.
    QVERIFY(writeFile(path, "a much longer text that was there before\r\n"));
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    QVERIFY(writeWhole(local(path), "\r\n"));
    QCOMPARE(readBack(path), QByteArray("\r\n"));
    // Qt also reports what the current user may do, in separate User bits that were not set above.
    // They are masked out so that only owner, group and others are compared.
    QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), mode);
    // Hidden files are listed as well, so a temporary file left under a name with a leading dot
    // would be found.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"read.hex"});
}

void TestProgramFile::writeThroughALinkKeepsTheLink()
{
    QTemporaryDir dir;
    const QString real = dir.filePath("real.hex");
    const QString link = dir.filePath("link.hex");
    QVERIFY(writeFile(real, "old\r\n"));
    QVERIFY(QFile::link(real, link));
    QVERIFY(writeWhole(local(link), "new\r\n"));
    // Renaming a new file over the path would put a plain file where the link was, and real.hex
    // would keep its old text.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readBack(real), QByteArray("new\r\n"));
}

void TestProgramFile::writeFailures_data()
{
    QTest::addColumn<QString>("target");  // inside a fresh folder, or absolute
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("in a missing folder") << "no/such/folder.hex" << QByteArray("No existe el archivo o la carpeta");
    QTest::newRow("under a file") << "file/sub.hex" << QByteArray("Una parte de la ruta no es una carpeta");
    QTest::newRow("a folder") << "folder" << QByteArray("Es una carpeta, no un archivo");
    // On Linux this device opens normally and fails each write for lack of space, so the row
    // reaches an error that comes after the open.
    QTest::newRow("full device") << "/dev/full" << QByteArray("No queda espacio en el dispositivo");
}

void TestProgramFile::writeFailures()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    // The file and the folder are what the rows "under a file" and "a folder" run into. The others
    // ignore them, but the listing below expects both in each row.
    QVERIFY(writeFile(dir.filePath("file"), "x"));
    QVERIFY(QDir().mkpath(dir.filePath("folder")));
    const QString path = target.startsWith('/') ? target : dir.filePath(target);
    int error = 0;
    QVERIFY(!writeWhole(local(path), ":10000000000102030405060708090A0B0C0D0E0F78\r\n\r\n", &error));
    // systemErrorText turns the code that writeWhole stored into the Spanish text, so a wrong code
    // shows up here as a wrong reason.
    QCOMPARE(QByteArray::fromStdString(systemErrorText(error)), reason);
    // Nothing half-written is left beside the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"file", "folder"}));
    QCOMPARE(readBack(dir.filePath("file")), QByteArray("x"));
}

void TestProgramFile::fifoIsWrittenInPlace_data()
{
    QTest::addColumn<bool>("reader");
    QTest::newRow("with a reader") << true;
    QTest::newRow("without a reader") << false;
}

// A FIFO's reader gets the bytes and the FIFO stays a FIFO; without a reader
// the write fails after the wait instead of hanging.
void TestProgramFile::fifoIsWrittenInPlace()
{
    QFETCH(bool, reader);
    QTemporaryDir dir;
    const std::string path = local(dir.filePath("out.hex"));
    QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    // The reader must be open before the write, as both ends live in this one thread. O_NONBLOCK
    // lets the open return though nobody writes yet; a plain open would wait forever.
    const int fd = reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    int error = 0;
    // The expected result is the row's own flag: the write succeeds exactly when there is a
    // reader.
    QCOMPARE(writeWhole(path, "\r\n:00000001FF\r\n", &error), reader);
    struct stat st{};
    QCOMPARE(::stat(path.c_str(), &st), 0);
    // Putting a regular file in the FIFO's place would also report success, but the reader would
    // then get nothing.
    QVERIFY(S_ISFIFO(st.st_mode));
    if (!reader) {
        QCOMPARE(QByteArray::fromStdString(systemErrorText(error)), QByteArray("Nadie lee del otro extremo"));
        return;
    }
    char got[64] = {};
    // The 15 bytes wait in the pipe after the write because fd is still open. The buffer has room
    // for 64, so surplus bytes would be seen too.
    const ssize_t n = ::read(fd, got, sizeof got);
    ::close(fd);
    // The length comes from read, so a short or failed read cannot match the expected text.
    QCOMPARE(QByteArray(got, int(n)), QByteArray("\r\n:00000001FF\r\n"));
}

QTEST_GUILESS_MAIN(TestProgramFile)
#include "tst_programfile.moc"
