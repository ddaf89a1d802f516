/*
 * Gives the x11_*.cpp files Qt's own Xlib connection and three helpers on it: reading a property
 * as 32-bit items, sending the window manager an EWMH client message through the root window, and
 * checking a feature against the root's _NET_SUPPORTED list. Nothing here keeps state, so each
 * call asks the server again.
 */
#include "app/x11_connection.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <memory>

namespace vrln {

namespace {

// Frees the Xlib-allocated property data once, on every return path, including the early returns
// after a failed type or format check.
struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

}  // namespace

Display* QtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

std::vector<long> LongProperty(Display* Connection, XWindowId Target, XAtom Name, XAtom Type) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* raw = nullptr;
    // Reads at most 4096 items (the length counts 32-bit units) and leaves the property in place;
    // a stored type other than Type shows up as a different actualType and yields an empty result
    // below.
    if (XGetWindowProperty(Connection, Target, Name, 0, 4096, False, Type, &actualType, &format, &items, &after,
                           &raw) != Success)
        return {};
    std::unique_ptr<unsigned char, XFreeDeleter> owned(raw);
    if (!raw || actualType != Type || format != 32) return {};
    const auto* values = reinterpret_cast<const long*>(raw);
    return {values, values + items};
}

void AskWindowManager(Display* Connection, XWindowId Target, XAtom Message, std::initializer_list<long> Data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Target;
    event.xclient.message_type = Message;
    event.xclient.format = 32;
    // Items past the fifth are dropped, and unset ones stay zero from event{}.
    std::copy_n(Data.begin(), std::min<size_t>(Data.size(), 5), event.xclient.data.l);
    XSendEvent(Connection, DefaultRootWindow(Connection), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
}

bool WindowManagerSupports(Display* Connection, XAtom Feature) {
    const std::vector<long> supported = LongProperty(Connection, DefaultRootWindow(Connection),
                                                     XInternAtom(Connection, "_NET_SUPPORTED", False), XA_ATOM);
    return std::find(supported.begin(), supported.end(), static_cast<long>(Feature)) != supported.end();
}

}  // namespace vrln
