// What the program asks of the window manager for its own windows' frames, on X11.
// Off X11 (the offscreen platform of the tests, Wayland) every call does nothing.
//
// Choices made for this platform:
//   - A fixed dialog frame is the Motif hints that window managers read for it:
//     border and title only (no menu, no minimise or maximise box, no resize
//     handles), and move as the one function allowed (no close, minimise, maximise
//     or resize). Qt writes these hints from its window flags but cannot take the
//     close function away, so they are written here, after Qt's own and before the
//     window is mapped.
//   - The size of a frame before the window is shown comes from the window manager
//     itself (_NET_REQUEST_FRAME_EXTENTS), when it offers that; a window can then be
//     placed by its frame from the start instead of moving once the frame is known.
#pragma once

#include <QMargins>

class QWidget;

namespace vrln {

void AskForFixedDialogFrame(QWidget& Window);

// The frame the window manager will draw around Window, as margins around its
// client area; none when there is no window manager, it does not say, or it does not
// answer within a second.
QMargins FrameExtentsBeforeMapping(QWidget& Window);

}  // namespace vrln
