// Keeping a shown window where its user can reach it, on X11. A window manager offers
// actions on every framed window whatever the window asks for: openbox offers to
// minimise, shade, send to another desktop, put below the other windows, make
// fullscreen and undecorate even a fixed dialog, and any script can ask for the same
// with an EWMH client message. A window kept reachable undoes each of these as soon as
// the window manager reports it in the window's properties, and is raised again.
//
// Choices made for this platform:
//   - The window's own properties are watched through Qt's connection: a native event
//     filter sees their changes (PropertyNotify of _NET_WM_STATE, _NET_WM_DESKTOP and
//     WM_STATE) on the user-interface thread, where Qt delivers X events, so nothing
//     here runs on another thread. Requests go to the window manager as EWMH client
//     messages, the way a pager asks.
//   - Minimised (_NET_WM_STATE_HIDDEN, or WM_STATE iconic): the window is mapped again,
//     which ICCCM defines as the way back from iconic to normal.
//   - Shaded, fullscreen, and openbox's undecorated state (_OB_WM_STATE_UNDECORATED,
//     which openbox keeps in _NET_WM_STATE): removed.
//   - Below: removed, and above asked for again (window managers keep the two apart).
//   - Desktops: the window asks to be on every desktop (_NET_WM_DESKTOP 0xFFFFFFFF)
//     before it is mapped, and again whenever it is sent to a single one. Every desktop
//     rather than "back to the current one": the window then also stays in sight when
//     the user switches desktops, not only when it is sent away; the request does not
//     depend on reading _NET_CURRENT_DESKTOP, which can change between the reading and
//     the request; and a single fixed value settles it. openbox moves a transient
//     window together with the window it belongs to, so the main window may come along.
//   - Declaring these actions impossible: EWMH gives a window no way to do so (the
//     window manager alone writes _NET_WM_ALLOWED_ACTIONS); the Motif hints, the one
//     declaration window managers read, are written by x11_frames.h and leave only
//     "move". openbox honours them for resizing, maximising and closing, not for the
//     actions above: hence the undoing.
//   - Only a window shown by the program and managed (WM_STATE present) is looked
//     after; a hidden one is left alone. Off X11 (the offscreen platform of the tests,
//     Wayland) nothing is watched.
#pragma once

#include <QAbstractNativeEventFilter>

class QWidget;

namespace vrln {

class TReachableWindow final : public QAbstractNativeEventFilter {
public:
    // Watches Window from now on; the application must exist and outlive this object.
    explicit TReachableWindow(QWidget& Window);
    TReachableWindow(const TReachableWindow&) = delete;
    TReachableWindow& operator=(const TReachableWindow&) = delete;

    // Before each showing, once the native window exists: asks for every desktop.
    void BeforeShowing();

    bool nativeEventFilter(const QByteArray& EventType, void* Message, qintptr* Result) override;

private:
    // Undoes whatever the window's properties show that would hide it.
    void KeepReachable();

    QWidget& FWindow;
};

}  // namespace vrln
