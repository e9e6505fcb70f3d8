#pragma once
// A picture that works as a button: a 48 x 48 picture inside a one-pixel
// border, flat or pressed. Its background is the skin colour.

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace at28 {

// The picture drawn at build time for an ":/art/NAME.svg", else the SVG itself.
QString artFile(const QString& svg);

class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Appearance { Flat = 0, Pressed = 1 };

    PictureButton(const QString& name, const QString& picture, const QString& toolTip, QWidget* parent);

    Appearance appearance() const { return m_appearance; }
    void setAppearance(Appearance a);
    QColor backColor() const { return m_back; }
    void setBackColor(const QColor& c);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon m_picture;
    Appearance m_appearance = Appearance::Flat;
    QColor m_back;
};

}  // namespace at28
