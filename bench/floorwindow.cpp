// SPDX-License-Identifier: MIT
// The toolkit's floor for the benchmark: the least a Qt program does to show a picture at its full
// size, without widgets. A frameless raster window paints the picture, appears centred on the
// screen and moves one pixel right on D and left on A, as picwnd does; X quits.
#include "benchwindow.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPoint>
#include <QRasterWindow>
#include <QStringList>

namespace {

class FloorWindow : public QRasterWindow
{
public:
    explicit FloorWindow(const QImage &picture) : m_picture(picture)
    {
        setFlags(Qt::Window | Qt::FramelessWindowHint);
        resize(m_picture.size());
        setPosition(centredOnScreen(m_picture.size()));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, m_picture);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (const QPoint step = stepOnKey(event->key()); !step.isNull())
            setPosition(position() + step);
    }

private:
    QImage m_picture;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    const QImage picture(arguments.at(1));
    if (picture.isNull())
        return 1;
    FloorWindow window(picture);
    window.show();
    return QGuiApplication::exec();
}
