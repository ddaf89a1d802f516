// Placement of the program's top-level windows.
#pragma once

class QWidget;

namespace vrln {

// Centres the window's frame on the screen it is on (the primary screen before it is
// shown). Called before the window is shown: the frame is the one the window manager
// announces for it, none without a window manager.
void CentreOnScreen(QWidget& Window);

}  // namespace vrln
