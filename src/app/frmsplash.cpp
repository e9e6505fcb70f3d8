/*
 * Shows a black splash window and times the start with one 500 ms timer. The first tick runs the
 * callback and the third closes the splash, so the two overlap. A typed key or a mouse release
 * cuts the wait short by closing the splash first and running the callback after. m_mainShown
 * holds the callback to one call, whichever path comes first.
 */
#include "app/frmsplash.h"

#include "editor/twips.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace at28 {

namespace {

QLabel* splashLabel(QWidget* parent, const char* name, const QString& text, QRect place)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setFont(QFont("DejaVu Sans Mono", 9));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Window, Qt::black);
    label->setPalette(p);
    label->setAutoFillBackground(true);
    // The designed widths were measured for a narrower face: a label grows to
    // the right, as far as the window goes, rather than cut its text.
    const int room = parent->width() - place.left();
    // With 297 of room, a label designed 209 wide that needs 280 gets 280; one that needs 320
    // stops at 297.
    label->resize(qMin(room, qMax(place.width(), label->sizeHint().width())), place.height());
    return label;
}

}  // namespace

FrmSplash::FrmSplash(std::function<void()> showMain, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_showMain(std::move(showMain))
{
    setObjectName("frmSplash");
    // close() only hides the window, so closeAndShowMain() can still use its members afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(twips(5775), twips(915));
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setAutoFillBackground(true);
    splashLabel(this, "Label1", QStringLiteral("Programador de Memoria EEPROM AT28C64B "), twipRect(1320, 240, 3135, 375));
    splashLabel(this, "Label2", QStringLiteral("Cargando Espere.........."), twipRect(1800, 480, 2055, 255));
    // The labels have no handlers of their own: a click on them does nothing.
    for (QLabel* l : findChildren<QLabel*>())
        l->setAttribute(Qt::WA_NoMousePropagation);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_ticks = 0;
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &FrmSplash::Timer1_Timer);
    m_timer.start();
}

void FrmSplash::Timer1_Timer()
{
    ++m_ticks;
    if (m_ticks == 1)
        showMainOnce();
    // About 1500 ms after the start; the second tick does nothing.
    if (m_ticks == 3) {
        m_timer.stop();
        close();
    }
}

void FrmSplash::showMainOnce()
{
    if (m_mainShown)
        return;
    // Set before the call, so a tick or key handled while m_showMain() runs cannot start it again.
    m_mainShown = true;
    m_showMain();
}

void FrmSplash::closeAndShowMain()
{
    m_timer.stop();
    close();
    showMainOnce();
}

void FrmSplash::keyPressEvent(QKeyEvent* event)
{
    // Keys that give no text, such as Shift or an arrow, leave the splash up.
    if (event->text().isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    closeAndShowMain();
}

void FrmSplash::mouseReleaseEvent(QMouseEvent*)
{
    closeAndShowMain();
}

}  // namespace at28
