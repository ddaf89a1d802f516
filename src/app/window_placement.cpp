#include "app/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/x11_frames.h"

namespace vrln {

void CentreOnScreen(QWidget& Window) {
    QScreen* screen = Window.screen() ? Window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins frameSides = FrameExtentsBeforeMapping(Window);
    QRect frame(QPoint(0, 0), Window.size().grownBy(frameSides));
    frame.moveCenter(screen->availableGeometry().center());
    // Placed by its client area, which is what the geometry of a window means.
    Window.setGeometry(QRect(frame.topLeft() + QPoint(frameSides.left(), frameSides.top()), Window.size()));
}

}  // namespace vrln
