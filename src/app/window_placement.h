// Placement of the program's top-level windows.
#pragma once

class QWidget;

namespace vrln {

// Centres the window on the screen it is on (the primary screen before it is shown).
void CentreOnScreen(QWidget& Window);

}  // namespace vrln
