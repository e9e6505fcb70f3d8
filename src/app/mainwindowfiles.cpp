// The main window's file commands (loading a program file, saving the read
// image) and what keeps the user's work around them: a refused file leaves
// everything as it was, and a chip command without a program does not run.

#include "app/mainwindow.h"

#include "app/picturebutton.h"
#include "app/windowsettings.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "image/binaryfile.h"
#include "image/checksum.h"
#include "image/imagedisplay.h"
#include "image/imagewriters.h"
#include "image/programcheck.h"
#include "image/programfile.h"
#include "link/chipcommands.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace at28 {

namespace {

const QString kLoadTitle = QStringLiteral("Error al querer cargar el archivo");
const QString kTooLarge = QStringLiteral("El archivo es demasiado grande para la memoria del programador\r\n"
                                         "y no ha sido cargado");
const QString kUnknownFormat = QStringLiteral("El archivo que a sido abierto no corresponde a ningun formato\r\n"
                                              "conocido de ATMEL o MOTOROLA  por lo cual no ha podido\r\n"
                                              "ser cargado\r\n"
                                              "Se recomiendo escoja el archivo correcto ,!!!Revise¡¡¡¡\r\n"
                                              "y vuelva a intentarlo....");

// The open dialog's types; the first, every program file, is selected first.
const QString kOpenFilter = QStringLiteral(
    "Archivos de programa|*.hex;*.ihx;*.obj;*.s19;*.s28;*.s37;*.srec;*.mot"
    "|Archivos tipo OBJETO|*.obj|Archivos tipo HEXADECIMAL|*.hex"
    "|Imagen binaria|*.bin;*.rom|Todos los archivos|*");
// Filter positions count from 1, so 4 is "Imagen binaria" in kOpenFilter: program files, OBJETO
// and HEXADECIMAL come before it. A type put in ahead of it must move this number too.
constexpr int kOpenBinaryType = 4;

// The save dialog's types, in the order of kSaveFormats; Intel HEX first.
const QString kSaveFilter = QStringLiteral(
    "Archivo de ATMEL|*.hex|Archivo de MOTOROLA|*.s19;*.srec;*.mot;*.obj|Imagen binaria|*.bin;*.rom");
// Indexed together with kSaveExtensions by the save dialog's filter position less one, so both
// lists and kSaveFilter must keep the same order and length.
constexpr FileFormat kSaveFormats[] = {FileFormat::IntelHex, FileFormat::SRecord, FileFormat::Binary};
const char* const kSaveExtensions[] = {"hex", "s19", "bin"};

// The images hold file names as bytes in the file system's encoding, the window uses QString;
// these two helpers convert at that border, so that accented names survive the trip.
QString fromBytes(const std::string& s)
{
    return QFile::decodeName(QByteArray::fromStdString(s));
}

std::string toBytes(const QString& s)
{
    return QFile::encodeName(s).toStdString();
}

// Whether the image holds a record with data bytes, the ones the chip
// commands would send.
bool holdsData(const MemoryImage& image)
{
    // Each record visited overwrites the flag, so the result depends on the walk ending once the
    // callback returns false. A record without data, visited after one with data, would set the
    // flag back.
    bool data = false;
    walkRecords(image, image.largovector, [&data](const ImageRecord& r) {
        data = r.isData() && r.count > 0;
        return !data;
    });
    return data;
}

}  // namespace

// ---------------------------------------------------------------- load

void MainWindow::abrir_Click()
{
    if (m_blocker.active())  // a running command walks the loaded file
        return;
    pressedLook(m_abrir);
    m_dialog.filter = kOpenFilter;
    m_dialog.filterIndex = 1;
    m_dialog.defaultExt.clear();  // a name without an extension opens as typed
    m_dialog.overwritePrompt = false;
    // The dialog starts where the last file was opened from, never on the
    // name a save suggested.
    m_dialog.fileName.clear();
    // The remembered folder comes first, then the folder of the loaded program. With neither, the
    // folder stays empty.
    m_dialog.folder = m_settings->openFolder();
    if (m_dialog.folder.isEmpty() && !m_image->nombrearchivo.empty())
        m_dialog.folder = QFileInfo(fromBytes(m_image->nombrearchivo)).absolutePath();
    // A cancel is no choice, even when an earlier name is still in the dialog.
    if (m_dialogs.showOpen(this, m_dialog) && !m_dialog.fileName.isEmpty()) {
        // Kept before the load is tried, so a file that is then refused still moves the folder
        // where the next dialog starts.
        m_settings->setOpenFolder(QFileInfo(m_dialog.fileName).absolutePath());
        // Selecting the binary type forces a binary load whatever the name; with the other types
        // ponerenvector goes by the file's name.
        loadFile(m_dialog.fileName, m_dialog.filterIndex == kOpenBinaryType);
    }
    releasedLook(m_abrir);
}

void MainWindow::abrirArchivo(const QString& path)
{
    if (m_blocker.active())
        return;
    pressedLook(m_abrir);
    // Made absolute because the path goes on into the recent files, where a relative one would
    // depend on the current directory. No type was chosen here, so the file's name alone decides
    // whether it is binary.
    loadFile(QFileInfo(path).absoluteFilePath(), false);
    releasedLook(m_abrir);
}

// The file is read beside the memory image: until it has proved good,
// "Gravar" and "Verificar" go on using the program the user sees.
void MainWindow::loadFile(const QString& path, bool binaryChosen)
{
    // refuseFile and ponerenvector take the name for their messages from m_dialog, and a dropped
    // or recent file has not been through the dialog, so both fields are set here for every way
    // in.
    m_dialog.fileName = path;
    m_dialog.fileTitle = QFileInfo(path).fileName();
    // The new image is made for the chip selected now; its span is the limit named when a file
    // reaches too high.
    auto loaded = std::make_unique<MemoryImage>(int(chip().bytes));
    // The order matters: ponerenvector parses the text and name that abrirarchivo put into the
    // image. If either gives false, it has already told the user, and the half-filled image is
    // dropped at the end of this function.
    if (abrirarchivo(path, *loaded) && ponerenvector(*loaded, binaryChosen)) {
        // This destroys the former image, which is why the callers turn back while a command is
        // running. It has to come before mostrarvector, which draws from m_image.
        m_image = std::move(loaded);
        mostrarvector();
        m_settings->addRecentFile(path);
        showRecentFiles();
    }
}

void MainWindow::refuseFile(const QString& text, const QString& reason)
{
    // The user gets the long text in a box, the log only the short reason in brackets after the
    // file's title.
    m_dialogs.message(this, kLoadTitle, text, Dialogs::Icon::Exclamation);
    m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Archivo no cargado: ") + m_dialog.fileTitle
                      + QStringLiteral(" (") + reason + QLatin1Char(')'));
}

bool MainWindow::abrirarchivo(const QString& path, MemoryImage& into)
{
    ProgramFile file = readProgramFile(toBytes(path));
    switch (file.outcome) {
    case FileRead::TooLarge:
        refuseFile(kTooLarge, QStringLiteral("demasiado grande"));
        return false;
    case FileRead::Unreadable: {
        const QString why = QString::fromStdString(file.error);
        refuseFile(QStringLiteral("No se ha podido leer el archivo\r\n") + path + QStringLiteral("\r\n") + why,
                   QStringLiteral("no se ha podido leer: ") + why);
        return false;
    }
    case FileRead::Read:
        break;
    }
    // A file can be read without error and still have no bytes; it is refused here, before any
    // format is looked for.
    if (file.text.empty()) {
        refuseFile(QStringLiteral("El archivo\r\n") + path + QStringLiteral("\r\nesta vacio y no ha sido cargado"),
                   QStringLiteral("vacio"));
        return false;
    }
    // The image is filled only after all the refusals above. The text is moved, not copied, so
    // file.text is of no use from here on.
    into.textoarchivo = std::move(file.text);
    into.nombrearchivo = toBytes(path);
    into.tituloarchivo = toBytes(QFileInfo(path).fileName());
    return true;
}

bool MainWindow::ponerenvector(MemoryImage& into, bool binaryChosen)
{
    // A name that gives no known format compares unequal to Binary, so such a file is read as
    // program text.
    const bool binary = binaryChosen || formatForFileName(into.nombrearchivo) == FileFormat::Binary;
    ReadOutcome outcome;
    if (binary) {
        outcome = loadBinary(into);
    } else {
        // A faulty record is reported before the outcome is looked at, so the user gets the fault
        // itself and not a general message about the format.
        const ProgramRead read = readProgramText(into);
        if (!read.check.ok()) {
            const QString fault = QString::fromStdString(describeProgramFault(read.check));
            refuseFile(QStringLiteral("El archivo tiene un registro con errores y no ha sido cargado\r\n")
                           + m_dialog.fileName + QStringLiteral("\r\n") + fault,
                       fault);
            return false;
        }
        outcome = read.outcome;
    }
    switch (outcome) {
    case ReadOutcome::UnknownFormat:
        refuseFile(kUnknownFormat, QStringLiteral("formato desconocido"));
        return false;
    case ReadOutcome::TooLarge:
        refuseFile(kTooLarge, QStringLiteral("demasiado grande"));
        return false;
    // The span is one more than the last address: a span of 65536 gives FFFF in the message.
    case ReadOutcome::AboveFFFF: {
        // FFFF for every AT28 chip; a larger chip's image reaches further.
        const QString top = QString::fromStdString(hexText(into.span - 1));
        refuseFile(QStringLiteral("El archivo tiene datos en direcciones por encima de ") + top
                       + QStringLiteral("\r\ny no ha sido cargado"),
                   QStringLiteral("direcciones por encima de ") + top);
        return false;
    }
    // Empty is no refusal: the image still takes the place of the old one. If it holds no data
    // bytes, programLoaded then stops the chip commands that need a program.
    case ReadOutcome::Loaded:
    case ReadOutcome::Empty:
        break;
    }
    return true;
}

void MainWindow::mostrarvector()
{
    m_editor->clearMarks();
    m_editor->beginBulk();
    // The at28:: is needed, since this method hides the free function of the same name. That
    // function hands over the bytes one by one and returns the size for panel 2, or kNoRecord.
    const int t = at28::mostrarvector(*m_image, [this](int address, std::uint8_t v) {
        m_editor->mostrarByte(address, v);
    });
    m_editor->endBulk();
    // Cleared after the fill, so that no edit noted before or during it outlasts the load.
    m_editor->clearEdits();
    // The cells now belong to the file, so the next chip read must not blank them as leftovers of
    // an earlier read. m_readBytes stays, because m_read still holds what was read.
    m_readCells = 0;
    // Without this, choosing another chip would run showReadSize and replace the file's size in
    // panel 2.
    m_panelShowsRead = false;
    // With no record to show, the panels go back to their plain captions, and neither a load
    // report nor a checksum is logged.
    if (t == kNoRecord) {
        m_panels[0]->setText(QStringLiteral("Directorio"));
        m_panels[1]->setText(QStringLiteral("Tamaño"));
        return;
    }
    m_panels[0]->setText(fromBytes(m_image->nombrearchivo));
    m_panels[1]->setText(QString::fromStdString(sizeText(t)));
    m_host->appendLog(m_host->timeOfDay() + QString::fromStdString(loadReportText(m_image->tituloarchivo, t)));
    logChecksum(checksumOfFile(*m_image, int(chip().bytes)));
}

// ---------------------------------------------------------------- around the chip commands

bool MainWindow::programLoaded(PictureButton* b)
{
    // During a running command the answer is true without a look at the image, so this message box
    // does not open in the middle of it.
    if (m_blocker.active() || holdsData(*m_image))
        return true;
    pressedLook(b);
    m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Sin programa cargado: abra primero un archivo"));
    m_dialogs.message(this, QStringLiteral("Sin programa cargado"),
                      QStringLiteral("No hay ningun programa cargado.\r\n"
                                     "Abra primero un archivo de programa para poder grabarlo o verificarlo."),
                      Dialogs::Icon::Exclamation);
    releasedLook(b);
    return false;
}

void MainWindow::showChipRead()
{
    // Comes first, because it needs the extents left by the earlier reads and must clean m_read
    // before loadgrid shows it.
    forgetLargerRead();
    m_editor->clearMarks();
    m_editor->loadgrid(*m_read);
    m_editor->clearEdits();
    // Set before showReadSize, which compares it with the selected chip; guardar_Click later takes
    // the size to save from it.
    m_readChip = &chip();
    // Panel 2 would otherwise still give the loaded file's size.
    m_panelShowsRead = true;
    showReadSize();
    logChecksum(checksumOfRead(*m_read, int(chip().bytes)));
}

void MainWindow::showReadSize()
{
    if (!m_panelShowsRead)
        return;
    // After another chip is chosen the panel shows its plain caption; choosing the chip that was
    // read brings the size back, as m_readChip is kept.
    m_panels[1]->setText(m_readChip == &chip() ? QStringLiteral("Chip leido: %1 Bytes").arg(m_readChip->bytes)
                                               : QStringLiteral("Tamaño"));
}

void MainWindow::forgetLargerRead()
{
    // Buffer and grids are tracked apart, since a loaded file takes over the grids but not m_read.
    // After a read of 32768 bytes and then one of 8192, addresses 8192 to 32767 are set to FF in
    // both; with a file loaded in between, only in m_read.
    const int top = int(chip().bytes);
    if (m_readBytes > top)
        std::fill(m_read->vectorleido.begin() + top, m_read->vectorleido.begin() + m_readBytes, std::int16_t(0xFF));
    m_readBytes = top;
    FlexGrid* grids[] = {m_editor->fghex(), m_editor->fgascii()};
    for (FlexGrid* g : grids)
        g->beginBulk();
    // Does nothing when the last read shown was no larger than this chip, or when a file has set
    // m_readCells to 0.
    for (int a = top; a < m_readCells; ++a)
        m_editor->mostrarByte(a, 0xFF);
    for (FlexGrid* g : grids)
        g->endBulk();
    m_readCells = top;
}

// ---------------------------------------------------------------- recent files and drops

void MainWindow::showRecentFiles()
{
    // Deleting a QAction also takes it out of its menu; the list is cleared next so that it keeps
    // no dead pointers.
    for (QAction* a : std::as_const(m_recent))
        delete a;
    m_recent.clear();
    const QStringList files = m_settings->recentFiles();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QString shown = QDir::toNativeSeparators(path);
        // A single & in a menu text marks a shortcut letter and is not shown, so those in the path
        // are doubled: "a&b.hex" becomes "a&&b.hex".
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The number goes in first and the path last, so a "%1" or "%2" inside a file name is left
        // as it is.
        auto* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), m_archivo);
        a->setObjectName(QStringLiteral("opcionreciente_%1").arg(i + 1));
        a->setData(path);
        // The entry holds its own copy of the path. A file that is gone leaves the list, yet the
        // load is still tried, so the user sees its outcome as for any other file.
        connect(a, &QAction::triggered, this, [this, path] {
            if (!QFileInfo(path).isFile())
                forgetRecent(path);
            abrirArchivo(path);
        });
        m_archivo->insertAction(m_recentEnd, a);
        m_recent << a;
    }
    m_recentEnd->setVisible(!files.isEmpty());
}

void MainWindow::forgetRecent(const QString& path)
{
    // Removed from the settings first, because showRecentFiles rebuilds the menu from them.
    m_settings->removeRecentFile(path);
    m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Archivo reciente quitado de la lista, ya no existe: ")
                      + QDir::toNativeSeparators(path));
    showRecentFiles();
}

void MainWindow::dropMissingRecent()
{
    for (const QString& path : m_settings->recentFiles())
        if (!QFileInfo(path).isFile())
            forgetRecent(path);
}

namespace {

// The one local file a drag brings; empty for text, links or several files.
QString droppedFile(const QMimeData* data)
{
    // The count is tested before first(), which needs a list that is not empty. A folder's URL
    // counts as local too and passes here.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return QString();
    return data->urls().first().toLocalFile();
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted, so a drag that comes in during a
    // command, or without exactly one local file, is turned away here.
    if (!m_blocker.active() && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    // Asked again, since a command may have started between the drag's entry and the drop.
    if (path.isEmpty() || m_blocker.active())
        return;
    event->acceptProposedAction();
    abrirArchivo(path);
}

// ---------------------------------------------------------------- save

void MainWindow::guardar_Click()
{
    pressedLook(m_guardar);
    // An empty file would take the place of whatever the user picks.
    if (m_read->textoleido.empty()) {
        m_dialogs.message(this, QStringLiteral("Guardar el Archivo leido"),
                          QStringLiteral("Todavia no se ha leido el dispositivo: no hay nada que guardar.\r\n"
                                         "Lea primero la memoria con el boton Leer."),
                          Dialogs::Icon::Exclamation);
        releasedLook(m_guardar);
        return;
    }
    m_dialog.defaultExt.clear();  // the chosen type gives it
    m_dialog.filter = kSaveFilter;
    m_dialog.filterIndex = 1;
    m_dialog.overwritePrompt = true;
    // A name of its own, so that a slip never writes the chip over the
    // program; in the folder the last save went to.
    QString folder = m_settings->saveFolder();
    // With no save folder remembered, the loaded program's folder is used, and without a program
    // the current directory.
    if (folder.isEmpty())
        folder = m_image->nombrearchivo.empty() ? QDir::currentPath()
                                                : QFileInfo(fromBytes(m_image->nombrearchivo)).absolutePath();
    m_dialog.folder = folder;
    m_dialog.fileName = QDir(folder).filePath(
        QStringLiteral("lectura-%1.hex").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    m_dialog.fileTitle = QFileInfo(m_dialog.fileName).fileName();
    // The dialog answers through m_dialog: the name and the filter position are read back from it
    // below.
    if (!m_dialogs.showSave(this, m_dialog)) {
        releasedLook(m_guardar);
        return;
    }
    // Brings the dialog's position, counted from 1, to an index into the two save lists: 2 gives
    // 1, S-records with "s19". A position outside the list is held to its ends, so 0 gives the
    // first format and 9 the last.
    const int type = std::clamp(m_dialog.filterIndex, 1, int(std::size(kSaveFormats))) - 1;
    const QFileInfo chosen(m_dialog.fileName);
    if (chosen.suffix().isEmpty() && !chosen.exists())  // a device or a folder is meant as typed
        m_dialog.fileName += QLatin1Char('.') + QLatin1String(kSaveExtensions[type]);
    // An ending that formatForFileName knows decides the format, even against the type selected;
    // the type counts only when the name gives none.
    const FileFormat format = formatForFileName(toBytes(m_dialog.fileName)).value_or(kSaveFormats[type]);
    // The size is that of the chip the data came from, not of the one selected now: 32768 bytes
    // read are saved whole even if a chip of 8192 has been chosen since.
    const bool ok = writeWhole(toBytes(m_dialog.fileName), savedText(*m_read, format, int(m_readChip->bytes)));
    if (ok) {
        // Remembered only after a good write, so a folder that could not be written to is not
        // offered next time.
        m_settings->setSaveFolder(QFileInfo(m_dialog.fileName).absolutePath());
        m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Creando Archivo : ") + m_dialog.fileName);
    } else {
        m_dialogs.message(this, QCoreApplication::applicationName(),
                          QStringLiteral("Error desconocido al guardar el Archivo"), Dialogs::Icon::None);
        m_host->appendLog(m_host->timeOfDay() + QStringLiteral("... Error al querer Guardar el Archivo"));
    }
    releasedLook(m_guardar);
}

}  // namespace at28
