/*
 * Lets the user pick a serial port and try it before accepting. The text field holds the choice:
 * selecting a row copies its device there, and both the probe and the caller read it through
 * chosenPort(). A probe opens the port, sends "c", closes it again and sorts the answer into one
 * of four results, which probeText turns into a sentence. The dialog changes no setting itself;
 * its caller reads the port, the last probe and the classic choice after it closes.
 */
#include "app/portdialog.h"

#include "link/seriallink.h"
#include "link/serialportline.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace at28 {

namespace {

// The values are column indexes, so their order must match the header labels and the texts given
// to each row. Columns comes last and is therefore the count, 5.
enum Column { Device, Description, Maker, UsbIds, InUse, Columns };

QString usbIds(const QSerialPortInfo& info)
{
    // Both numbers are needed; with either one missing the cell stays empty.
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return QString();
    // Each number is padded to four hex digits: vendor 0x12AB and product 0x43 give "12ab:0043".
    return QStringLiteral("%1:%2")
        .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
        .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'));
}

// A link (the simulator's, a udev name) and the device it points at are one port.
bool samePort(const QString& a, const QString& b)
{
    // canonicalFilePath() is empty for a path that does not exist. Without the exists() test two
    // different missing devices would compare as equal.
    return a == b || (QFileInfo::exists(a) && QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath());
}

}  // namespace

PortProbe probarPuerto(const QString& device)
{
    PortProbe probe;
    probe.device = device;
    SerialPortLine line(device);
    SerialLink link(line);
    // On failure serial() leaves its explanation in probe.reason, which probeText shows for
    // CannotOpen.
    if (!link.serial(&probe.reason)) {
        probe.result = PortProbe::Result::CannotOpen;
        return probe;
    }
    const Reply reply = link.comunicar(std::uint8_t('c'));
    link.close();
    // The timeout is tested first, so an exchange that timed out counts as silent whatever bytes
    // it holds.
    if (reply.timedOut) {
        probe.result = PortProbe::Result::Silent;
    } else if (reply.bytes == "c") {
        probe.result = PortProbe::Result::Connected;
    } else {
        probe.result = PortProbe::Result::WrongReply;
        // The bytes are kept only for a wrong reply, the one case whose text quotes them.
        probe.reply = reply.bytes;
    }
    return probe;
}

QString probeText(const PortProbe& probe)
{
    switch (probe.result) {
    case PortProbe::Result::Connected:
        return QStringLiteral("Programador conectado en %1: contesto \"c\".").arg(probe.device);
    case PortProbe::Result::Silent:
        return QStringLiteral("Sin respuesta en %1: nada contesto a \"c\". Revise que el programador este "
                              "encendido y conectado a ese puerto.")
            .arg(probe.device);
    case PortProbe::Result::WrongReply:
        // The reply is shown as spaced upper-case hex, since it may not be printable: bytes 3F and
        // 0A appear as "3F 0A".
        return QStringLiteral("Respuesta inesperada en %1: llego %2 en lugar de \"c\". Puede ser otro aparato, "
                              "o un programador que no habla este protocolo.")
            .arg(probe.device, QString::fromLatin1(probe.reply.toHex(' ').toUpper()));
    case PortProbe::Result::CannotOpen:
        return QStringLiteral("No se puede abrir %1: %2").arg(probe.device, probe.reason);
    }
    return QString();
}

PortDialog::PortDialog(const QString& inUse, QWidget* parent, bool classicOnly) : QDialog(parent)
{
    setObjectName("frmpuerto");
    setWindowTitle(QStringLiteral("Probar la comunicacion con el programador"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Puertos serie del sistema (9600 baudios, 8N1):"), this));

    m_list = new QTreeWidget(this);
    m_list->setObjectName("puertos");
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(Columns);
    m_list->setHeaderLabels({QStringLiteral("Dispositivo"), QStringLiteral("Descripcion"),
                             QStringLiteral("Fabricante"), QStringLiteral("USB (VID:PID)"),
                             QStringLiteral("En uso")});
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(m_list);

    auto* deviceRow = new QHBoxLayout;
    deviceRow->addWidget(new QLabel(QStringLiteral("Puerto:"), this));
    m_device = new QLineEdit(this);
    m_device->setObjectName("dispositivo");
    m_device->setToolTip(QStringLiteral("Elija un puerto de la lista o escriba su dispositivo"));
    deviceRow->addWidget(m_device, 1);
    m_probar = new QPushButton(QStringLiteral("&Probar"), this);
    m_probar->setObjectName("probar");
    deviceRow->addWidget(m_probar);
    layout->addLayout(deviceRow);

    m_result = new QLabel(this);
    m_result->setObjectName("resultado");
    m_result->setWordWrap(true);
    // Room for three lines is kept from the start, so a wrapped result has space without the
    // layout having to grow.
    m_result->setMinimumHeight(m_result->fontMetrics().height() * 3);
    layout->addWidget(m_result);

    m_classic = new QCheckBox(QStringLiteral("Usar solo el protocolo clasico"), this);
    m_classic->setObjectName("clasico");
    m_classic->setToolTip(QStringLiteral("Con el programador propio, no usar el modo rapido: todo a 9600 baudios"));
    m_classic->setChecked(classicOnly);
    layout->addWidget(m_classic);

    auto* buttons = new QDialogButtonBox(this);
    m_aceptar = buttons->addButton(QStringLiteral("&Aceptar"), QDialogButtonBox::AcceptRole);
    m_aceptar->setObjectName("aceptar");
    buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole)->setObjectName("cancelar");
    layout->addWidget(buttons);

    // The list is filled before its signal is connected, so marking the current row does not write
    // to the field. The field then gets the name in use exactly as given, even when the matching
    // row shows the device behind a link.
    fillList(inUse);
    m_device->setText(inUse);
    // The item is null when the list loses its current row; the field then keeps its text.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            m_device->setText(item->text(Device));
    });
    connect(m_probar, &QPushButton::clicked, this, [this] { probar(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_aceptar->setDefault(true);
    resize(640, 300);
}

void PortDialog::fillList(const QString& inUse)
{
    // Stays false when no listed port matches the one in use, which then gets a row of its own
    // below.
    bool listed = false;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const bool used = samePort(info.systemLocation(), inUse);
        listed = listed || used;
        auto* item = new QTreeWidgetItem(m_list, {info.systemLocation(), info.description(), info.manufacturer(),
                                                  usbIds(info), used ? QStringLiteral("si") : QString()});
        if (used)
            m_list->setCurrentItem(item);
    }
    // The port in use may be one the system does not list (a pty, a link).
    if (!listed && !inUse.isEmpty()) {
        auto* item = new QTreeWidgetItem(m_list, {inUse, QStringLiteral("(no listado por el sistema)"), QString(),
                                                  QString(), QStringLiteral("si")});
        m_list->setCurrentItem(item);
    }
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        // The mark in the InUse column decides which rows turn bold, so both a listed port and the
        // added row are covered by one loop.
        if (item->text(InUse).isEmpty())
            continue;
        QFont bold = item->font(Device);
        bold.setBold(true);
        for (int c = 0; c < Columns; ++c)
            item->setFont(c, bold);
    }
}

QString PortDialog::chosenPort() const
{
    // Typed text may carry stray spaces; a field with only spaces gives an empty string, which the
    // caller treats as no choice.
    return m_device->text().trimmed();
}

void PortDialog::choosePort(const QString& device)
{
    m_device->setText(device);
}

PortProbe PortDialog::probar()
{
    m_result->setText(QStringLiteral("Probando %1 ...").arg(chosenPort()));
    // probarPuerto holds up the event loop until it ends, so a normal update would not be painted
    // in time. repaint() draws the "Probando" text at once.
    m_result->repaint();
    m_last = probarPuerto(chosenPort());
    // From here on resultText() returns the label's text; before the first probe it returns an
    // empty string.
    m_probed = true;
    m_result->setText(probeText(m_last));
    return m_last;
}

bool PortDialog::classicOnly() const
{
    return m_classic->isChecked();
}

QString PortDialog::resultText() const
{
    return m_probed ? m_result->text() : QString();
}

}  // namespace at28
