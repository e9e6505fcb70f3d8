#pragma once
// "Provar/Comunicacion": the serial ports the system lists, the one in use
// marked, a "Probar" button that sends the probe "c" on the chosen port and
// says what came back, and "Aceptar" to make that port the one every command
// uses. A device the system does not list (a pty, a link) can be typed in.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace at28 {

// What the probe on one port found.
struct PortProbe {
    enum class Result { Connected, Silent, WrongReply, CannotOpen };
    Result result = Result::Silent;
    QString device;
    QByteArray reply;  // WrongReply: what came back
    QString reason;    // CannotOpen: the system's words
};

// Opens the device, sends "c", takes the reply, closes it again.
PortProbe probarPuerto(const QString& device);
// The sentence the dialog and the information box show for a probe.
QString probeText(const PortProbe& probe);

class PortDialog : public QDialog {
    Q_OBJECT
public:
    PortDialog(const QString& inUse, QWidget* parent = nullptr, bool classicOnly = false);

    // The device in the edit box: a listed port picked, or one typed in.
    QString chosenPort() const;
    void choosePort(const QString& device);
    // "Probar": probes the chosen port and shows the result.
    PortProbe probar();
    // The last probe's sentence, empty before the first.
    QString resultText() const;
    bool probed() const { return m_probed; }
    const PortProbe& lastProbe() const { return m_last; }

    // "Usar solo el protocolo clasico": no fast mode, even with our own board.
    bool classicOnly() const;
    QCheckBox* classicBox() const { return m_classic; }

    QTreeWidget* list() const { return m_list; }
    QPushButton* probarButton() const { return m_probar; }
    QPushButton* aceptarButton() const { return m_aceptar; }

private:
    void fillList(const QString& inUse);

    QTreeWidget* m_list = nullptr;
    QLineEdit* m_device = nullptr;
    QPushButton* m_probar = nullptr;
    QPushButton* m_aceptar = nullptr;
    QLabel* m_result = nullptr;
    QCheckBox* m_classic = nullptr;
    PortProbe m_last;
    bool m_probed = false;
};

}  // namespace at28
