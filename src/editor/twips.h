#pragma once
// Window measures are given in twips, 15 to the pixel at 96 dpi; the layout is
// written in twips and converted here, Qt's device-pixel ratio doing the rest.

#include <QRect>

namespace at28 {

constexpr int kTwipsPerPixel = 15;

constexpr int twips(int t) { return (t + kTwipsPerPixel / 2) / kTwipsPerPixel; }

inline QRect twipRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}

}  // namespace at28
