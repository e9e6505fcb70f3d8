#pragma once
// The help: Markdown pages in help/ beside the program, shown by Qt's own
// renderer; links between the pages are followed in the same window.

#include <QWidget>

class QTextBrowser;

namespace at28 {

// The pages, as the files in help/ are named.
inline const char kHelpIndex[] = "index.md";
inline const char kHelpGrabar[] = "grabar.md";
inline const char kHelpLeer[] = "leer.md";
inline const char kHelpEditar[] = "editar.md";

// programFolder + "/help/" + page.
QString helpPath(const QString& programFolder, const QString& page);

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& programFolder, QWidget* parent = nullptr);

    void showPage(const QString& page);
    QTextBrowser* browser() const { return m_browser; }
    // The page on show, as its file name ("leer.md").
    QString page() const;

private:
    QString m_folder;
    QTextBrowser* m_browser = nullptr;
};

}  // namespace at28
