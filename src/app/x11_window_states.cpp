/*
 * Watches one Qt window's X properties through a native event filter and answers each change of
 * its EWMH state, desktop or WM_STATE by asking the window manager to undo what would hide it.
 * BeforeShowing writes the every-desktop value straight into _NET_WM_DESKTOP before mapping; once
 * the window is shown and managed, KeepReachable reads the current properties, sends one request
 * per deviation, maps an iconic window again and raises it when anything was asked.
 */
#include "app/x11_window_states.h"

#include <QCoreApplication>
#include <QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/x11_connection.h"

namespace vrln {

namespace {

// EWMH's _NET_WM_STATE actions, its "every desktop" value, and the source indication
// of a request made by an application.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr long kFromApplication = 1;
// ICCCM's WM_STATE value of an iconic (minimised) window.
constexpr long kIconicState = 3;

// States that hide the window or its "Annuler" and are asked away.
constexpr const char* kHidingStates[] = {"_NET_WM_STATE_SHADED", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_BELOW",
                                         "_OB_WM_STATE_UNDECORATED"};

Atom AtomNamed(Display* d, const char* name) { return XInternAtom(d, name, False); }

bool Contains(const std::vector<long>& values, long value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

void AskState(Display* d, ::Window window, long action, Atom state) {
    // Layout of a _NET_WM_STATE request: the action, the first state, no second state (0), then
    // source 1 for an application.
    AskWindowManager(d, window, AtomNamed(d, "_NET_WM_STATE"), {action, static_cast<long>(state), 0, kFromApplication});
}

}  // namespace

TReachableWindow::TReachableWindow(QWidget& Window) : FWindow(Window) {
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void TReachableWindow::BeforeShowing() {
    Display* d = QtDisplay();
    if (!d) return;
    const long everyDesktop = kAllDesktops;  // a 32-bit item is a long for Xlib
    XChangeProperty(d, static_cast<::Window>(FWindow.winId()), AtomNamed(d, "_NET_WM_DESKTOP"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    XFlush(d);
}

bool TReachableWindow::nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* /*Result*/) {
    if (EventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(Message);
    // The high bit marks an event sent with SendEvent; masking it off lets such a PropertyNotify
    // count as well.
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    // internalWinId does not create a native window, so a widget without one compares as 0 and
    // never matches a real event.
    if (change->window != FWindow.internalWinId()) return false;
    Display* d = QtDisplay();
    if (!d) return false;
    const Atom name = change->atom;
    if (name == AtomNamed(d, "_NET_WM_STATE") || name == AtomNamed(d, "_NET_WM_DESKTOP") ||
        name == AtomNamed(d, "WM_STATE"))
        KeepReachable();
    return false;  // Qt reads the same changes for its own window state.
}

void TReachableWindow::KeepReachable() {
    Display* d = QtDisplay();
    if (!d || !FWindow.isVisible()) return;
    const auto window = static_cast<::Window>(FWindow.internalWinId());
    const Atom wmState = AtomNamed(d, "WM_STATE");
    const std::vector<long> managed = LongProperty(d, window, wmState, wmState);
    // Without WM_STATE the window is not managed (not yet mapped, or withdrawn), and it is left
    // alone.
    if (managed.empty()) return;

    const std::vector<long> states = LongProperty(d, window, AtomNamed(d, "_NET_WM_STATE"), XA_ATOM);
    bool asked = false;
    for (const char* hiding : kHidingStates) {
        const Atom state = AtomNamed(d, hiding);
        if (!Contains(states, static_cast<long>(state))) continue;
        AskState(d, window, kStateRemove, state);
        asked = true;
    }
    const Atom above = AtomNamed(d, "_NET_WM_STATE_ABOVE");
    if (!Contains(states, static_cast<long>(above))) {
        AskState(d, window, kStateAdd, above);
        asked = true;
    }
    if (managed[0] == kIconicState || Contains(states, static_cast<long>(AtomNamed(d, "_NET_WM_STATE_HIDDEN")))) {
        XMapWindow(d, window);
        asked = true;
    }
    const Atom desktop = AtomNamed(d, "_NET_WM_DESKTOP");
    const std::vector<long> onDesktop = LongProperty(d, window, desktop, XA_CARDINAL);
    // A window manager that publishes no _NET_WM_DESKTOP is not asked; the cast compares only the
    // low 32 bits, so 0xFFFFFFFF matches however the long holds it.
    if (!onDesktop.empty() && static_cast<uint32_t>(onDesktop[0]) != kAllDesktops) {
        AskWindowManager(d, window, desktop, {kAllDesktops, kFromApplication});
        asked = true;
    }
    // Each request changes the watched properties and brings the filter back here; once nothing
    // deviates, no request and no raise follow, so the round ends.
    if (asked) XRaiseWindow(d, window);
    XFlush(d);
}

}  // namespace vrln
