// SPDX-License-Identifier: MIT
#include "windowshape.h"

#include "shape.h"

#ifdef PICWND_X11
#include "x11shape.h"
#endif

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <QtGlobal>

#include <cmath>

void setWindowShape(QWidget &window, const QImage &kept)
{
#ifdef PICWND_X11
    if (setX11WindowShape(window, kept))
        return;
#endif
    applyShape(window, logicalShape(keptRegion(kept), window.devicePixelRatioF()));
}

QRegion logicalShape(const QRegion &shape, double ratio)
{
    if (qFuzzyCompare(ratio, 1.0) || ratio <= 0)
        return shape;
    QRegion logical;
    for (const QRect &rect : shape) {
        const QPoint topLeft(static_cast<int>(std::floor(rect.left() / ratio)),
                             static_cast<int>(std::floor(rect.top() / ratio)));
        const QPoint end(static_cast<int>(std::ceil((rect.right() + 1) / ratio)),
                         static_cast<int>(std::ceil((rect.bottom() + 1) / ratio)));
        logical += QRect(topLeft, end - QPoint(1, 1));
    }
    return logical;
}
