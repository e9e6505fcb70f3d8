/*
 * Draws a button whose face is a picture. paintEvent does all the drawing from the appearance, the
 * back colour and the widget's enabled and focus state; the setters change the first two and ask
 * for a repaint only on a real change. The picture is fixed at construction, where a PNG beside
 * the SVG is preferred if it exists. Clicks come from QAbstractButton, but a mouse press does not
 * sink the picture: the owner must call setAppearance.
 */
#include "app/picturebutton.h"

#include <QFile>
#include <QPainter>
#include <qdrawutil.h>

namespace at28 {

namespace {
constexpr int kPicture = 48;
}

QString artFile(const QString& svg)
{
    QString png = svg;
    png.replace(QLatin1String(".svg"), QLatin1String(".png"));
    return QFile::exists(png) ? png : svg;
}

PictureButton::PictureButton(const QString& name, const QString& picture, const QString& toolTip,
                             QWidget* parent)
    : QAbstractButton(parent), m_picture(artFile(picture))
{
    setObjectName(name);
    setToolTip(toolTip);
    setAccessibleName(name);
    setAccessibleDescription(toolTip);
    // The picture carries the caption; the text is only there for assistive technology.
    setText(name);
    setFocusPolicy(Qt::TabFocus);
}

void PictureButton::setAppearance(Appearance a)
{
    if (m_appearance == a)
        return;
    m_appearance = a;
    update();
}

void PictureButton::setBackColor(const QColor& c)
{
    if (m_back == c)
        return;
    m_back = c;
    update();
}

QSize PictureButton::sizeHint() const
{
    return {kPicture + 2, kPicture + 2};
}

void PictureButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, m_back.isValid() ? m_back : palette().button().color());
    // At the hinted size of 50 the offset is (50 - 48) / 2 = 1, which leaves the border free.
    const QRect pic((r.width() - kPicture) / 2, (r.height() - kPicture) / 2, kPicture, kPicture);
    // A pressed button shows its picture sunk by a pixel, as a 3-D border would.
    const QPoint shift = m_appearance == Appearance::Pressed ? QPoint(1, 1) : QPoint();
    m_picture.paint(&p, pic.translated(shift), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    if (m_appearance == Appearance::Pressed) {
        qDrawShadePanel(&p, r, palette(), true, 2);
    } else {
        p.setPen(QColor(64, 64, 64));
        // drawRect with a one-pixel pen reaches one pixel past the width and height, hence the -1.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

}  // namespace at28
