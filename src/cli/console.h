#pragma once
// Where the command line writes: report-log lines to standard output, errors
// to standard error, and the progress of every board on standard error, as a
// bar redrawn in place on a terminal or as plain lines when it is not one.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <vector>

namespace at28::cli {

class Console : public QObject {
public:
    // quiet: no log lines and no progress, errors only. logOnErr: the log
    // lines go to standard error, standard output carrying data (read -) or
    // the JSON results.
    explicit Console(bool quiet, bool logOnErr = false, QObject* parent = nullptr);

    void out(const QString& line);
    void err(const QString& line);
    // A line of data on standard output, quiet or not.
    void data(const QString& line);

    // One progress row per board; `label` names it when there are several.
    int addBoard(const QString& label);
    // A new stage of a board's command ("Leyendo", "Grabando") over `bytes` bytes.
    void beginStage(int board, const QString& stage, int bytes);
    void setFraction(int board, double fraction);
    // Clears the bar before the last lines are written.
    void finish();

    bool quiet() const { return m_quiet; }
    // The last line written with err(), for a result that must say why.
    QString lastError() const { return m_lastError; }

private:
    struct Row {
        QString label;
        QString stage;
        int bytes = 0;
        double fraction = 0;
        int lastStep = -1;  // tenths already written as plain lines
        QElapsedTimer clock;
    };

    void redraw();
    void clearBar();
    QString rowText(const Row& row) const;
    static qint64 timeLeft(const Row& row);
    void plainLine(Row& row);

    bool m_quiet;
    bool m_logOnErr;
    QString m_lastError;
    bool m_terminal;
    bool m_barShown = false;
    bool m_dirty = false;
    std::vector<Row> m_rows;
    QTimer m_redraw;
};

}  // namespace at28::cli
