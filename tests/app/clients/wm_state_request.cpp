// Asks the window manager to add or remove one _NET_WM_STATE state of a window, as any
// program may (an EWMH client message to the root), for states that wmctrl cannot name
// (its -b only knows _NET_WM_STATE_*, not openbox's _OB_WM_STATE_UNDECORATED):
//   wm_state_request WINDOW add|remove STATE_ATOM
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "add") != 0 && std::strcmp(argv[2], "remove") != 0)) {
        std::fprintf(stderr, "usage: wm_state_request WINDOW add|remove STATE_ATOM\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::strtoul(argv[1], nullptr, 0);
    event.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = std::strcmp(argv[2], "add") == 0 ? 1 : 0;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(d, argv[3], False));
    event.xclient.data.l[3] = 2;  // asked by the user, through a tool
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XCloseDisplay(d);
    return 0;
}
