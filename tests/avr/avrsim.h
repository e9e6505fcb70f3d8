#pragma once
// at28sim-avr for tests: the built firmware on the simulated board, its pty
// link and chip file in a folder the test owns, so the chip outlives one run
// of the simulator and the next run starts from it.
//
//     AvrSim sim(dir.path());
//     QVERIFY2(sim.start({"--locked"}), qPrintable(sim.errorString()));
//     SerialPortLine line(sim.linkPath());
//     ...
//     const AvrSim::Report report = sim.stop();   // its figures, by key
//     QCOMPARE(report.value("violations"), "0");

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

class AvrSim {
public:
    using Report = QMap<QString, QString>;

    explicit AvrSim(const QString& folder);
    ~AvrSim();
    AvrSim(const AvrSim&) = delete;
    AvrSim& operator=(const AvrSim&) = delete;

    // True once the link is in place; on false errorString() says why.
    bool start(const QStringList& extraArgs = {});
    // Ends the simulator (SIGTERM) and returns the report it printed; the
    // keys are those of its "key: value" lines ("violation" keeps the first).
    Report stop();

    QString linkPath() const;
    QString chipPath() const;
    QString errorString() const { return m_error; }
    // Everything it printed (the report) and its diagnostics, for failure messages.
    QString output() const { return m_output; }

    static QString executable();

private:
    QString m_folder;
    QProcess m_process;
    QString m_error;
    QString m_output;
};
