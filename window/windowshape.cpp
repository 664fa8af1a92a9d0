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
#include <optional>

OutlineSent setWindowShape(QWidget &window, const QImage &kept)
{
#ifdef PICWND_X11
    // When the compositor is unknown, the limit is not applied and the exact shape is sent.
    if (const std::optional<bool> compositor = x11CompositorRuns(window);
        compositor && rectangleCount(kept) > intricateOutlineLimit) {
        if (*compositor && clearX11WindowShape(window))
            return {0};
        if (!*compositor) {
            // Tries sides 2, 4, 8, 16 and 32 in turn. A side whose squares are still over the
            // limit, or that the server refuses, moves on to the next one.
            for (int side = 2; side <= 32; side *= 2) {
                const QImage squares = coarsened(kept, side);
                if (rectangleCount(squares) <= intricateOutlineLimit &&
                    setX11WindowShape(window, squares))
                    return {side};
            }
            if (clearX11WindowShape(window))
                return {-1};
        }
    }
    // When this fails, the toolkit's mask below is used instead.
    if (setX11WindowShape(window, kept))
        return {};
#endif
    applyShape(window, logicalShape(keptRegion(kept), window.devicePixelRatioF()));
    return {};
}

QRegion logicalShape(const QRegion &shape, double ratio)
{
    if (qFuzzyCompare(ratio, 1.0) || ratio <= 0)
        return shape;
    QRegion logical;
    for (const QRect &rect : shape) {
        const QPoint topLeft(static_cast<int>(std::floor(rect.left() / ratio)),
                             static_cast<int>(std::floor(rect.top() / ratio)));
        // right() + 1 is the exclusive end. Flooring the start and ceiling the end covers partial
        // pixels: at ratio 2, device columns 3 to 4 become logical columns 1 to 2.
        const QPoint end(static_cast<int>(std::ceil((rect.right() + 1) / ratio)),
                         static_cast<int>(std::ceil((rect.bottom() + 1) / ratio)));
        logical += QRect(topLeft, end - QPoint(1, 1));
    }
    return logical;
}
