// The X11 connection the program's own windows live on (Qt's), and the reading of
// their properties, for the x11_*.cpp files. Xlib's own header stays out of here: its
// macros (None, Bool, Status) break Qt's headers included after it, so windows and
// atoms are spelt as what Xlib defines them to be (XID, an unsigned long).
#pragma once

#include <initializer_list>
#include <vector>

struct _XDisplay;

namespace vrln {

using XWindowId = unsigned long;
using XAtom = unsigned long;

// Qt's own connection, so that what is written reaches the server in order with Qt's
// requests for the same window; none off X11 (the offscreen platform, Wayland).
_XDisplay* QtDisplay();

// The 32-bit items of a property of the given type (as Xlib hands them: one long
// each); empty when the property is missing or of another type or format.
std::vector<long> LongProperty(_XDisplay* Connection, XWindowId Target, XAtom Name, XAtom Type);

// Sends the window manager a request about Target, as EWMH has clients do: a client
// message of type Message with up to five 32-bit items, to the root window.
void AskWindowManager(_XDisplay* Connection, XWindowId Target, XAtom Message, std::initializer_list<long> Data);

// Whether the window manager lists Feature in _NET_SUPPORTED.
bool WindowManagerSupports(_XDisplay* Connection, XAtom Feature);

}  // namespace vrln
