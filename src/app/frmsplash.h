#pragma once
// The short window shown while the program starts: it shows the main window
// on its timer's first tick and closes itself on the third, or at once on a
// key press or a mouse button released over it.

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

namespace at28 {

class FrmSplash : public QWidget {
    Q_OBJECT
public:
    // showMain shows the main window, loading it first if need be; it is
    // called once at most.
    explicit FrmSplash(std::function<void()> showMain, QWidget* parent = nullptr);

    int ticks() const { return m_ticks; }
    QTimer* timer() { return &m_timer; }

    void Timer1_Timer();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void closeAndShowMain();
    void showMainOnce();

    std::function<void()> m_showMain;
    bool m_mainShown = false;
    int m_ticks = 0;
    QTimer m_timer;
};

}  // namespace at28
