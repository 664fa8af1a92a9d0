// SPDX-License-Identifier: MIT
// The plainest Qt widgets window for the benchmark: it shows a picture at its full size, centred
// on the screen, and moves one pixel right on D and left on A, as picwnd does. With --mask it
// also cuts the picture's opaque-white pixels out of its shape in the toolkit's plain way
// (setMask with the mask from the colour), which shows what a shape alone costs the X server.
#include "benchwindow.h"

#include <QApplication>
#include <QBitmap>
#include <QColor>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

namespace {

class BareWindow : public QLabel
{
public:
    BareWindow(const QPixmap &picture, bool masked)
    {
        setPixmap(picture);
        setContentsMargins(0, 0, 0, 0);
        resize(picture.size());
        move(centredOnScreen(picture.size()));
        if (masked)
            setMask(picture.createMaskFromColor(QColor(255, 255, 255, 255)));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (const QPoint step = stepOnKey(event->key()); !step.isNull())
            move(pos() + step);
        else
            QLabel::keyPressEvent(event);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    const bool masked = arguments.size() > 2 && arguments.at(2) == QLatin1String("--mask");
    BareWindow window(QPixmap(arguments.at(1)), masked);
    window.show();
    return QApplication::exec();
}
