/*
 * Shows one Markdown help page at a time in a text browser that fills the window. showPage builds
 * the file's path with helpPath and gives it to the browser, and each change of source, a followed
 * link included, sets the title from the page's first block. When the file does not exist, a
 * notice naming the path is shown instead.
 */
#include "app/helpwindow.h"

#include <QFileInfo>
#include <QTextBlock>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace at28 {

QString helpPath(const QString& programFolder, const QString& page)
{
    return programFolder + QStringLiteral("/help/") + page;
}

HelpWindow::HelpWindow(const QString& programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_folder(programFolder)
{
    setObjectName("frmayuda");
    setWindowTitle(QStringLiteral("Ayuda del Programador"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName("ayuda");
    m_browser->setOpenLinks(true);
    m_browser->setOpenExternalLinks(false);
    layout->addWidget(m_browser);
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        // A page whose first block reads "Leer" gives "Ayuda del Programador - Leer"; an empty
        // first block gives the plain title.
        const QString title = m_browser->document()->firstBlock().text().trimmed();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Ayuda del Programador")
                                       : QStringLiteral("Ayuda del Programador - ") + title);
    });
    resize(560, 520);
}

void HelpWindow::showPage(const QString& page)
{
    const QString path = helpPath(m_folder, page);
    if (!QFileInfo::exists(path)) {
        m_browser->setMarkdown(QStringLiteral("# Ayuda no encontrada\n\nNo se encuentra el archivo de ayuda `%1`. "
                                              "Las paginas de ayuda se instalan en la carpeta `help` junto al "
                                              "programa.\n")
                                   .arg(path));
        return;
    }
    m_browser->setSource(QUrl::fromLocalFile(path), QTextDocument::MarkdownResource);
}

QString HelpWindow::page() const
{
    // Empty until a page has been set as the source.
    return QFileInfo(m_browser->source().toLocalFile()).fileName();
}

}  // namespace at28
