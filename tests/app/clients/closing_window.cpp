// A top-level X11 window that answers the WM_DELETE_WINDOW protocol as the test asks,
// for the window closer's tests:
//   closing_window TITLE CLASS destroy|withdraw|ignore [DELAY_MS]
// It prints "ready" once its window is mapped (under a window manager: once managed),
// then, on WM_DELETE_WINDOW, waits DELAY_MS and destroys its window and ends, or
// withdraws it and stays (until SIGTERM), or does nothing.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: closing_window TITLE CLASS destroy|withdraw|ignore [DELAY_MS]\n");
        return 2;
    }
    const std::string mode = argv[3];
    const int delayMs = argc > 4 ? std::stoi(argv[4]) : 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 120, 40, 0, 0, 0xffffff);
    XStoreName(d, w, argv[1]);
    char instance[] = "closing_window";
    XClassHint hint{instance, argv[2]};
    XSetClassHint(d, w, &hint);
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    for (;;) {
        XEvent event;
        XNextEvent(d, &event);
        if (event.type == MapNotify) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (event.type != ClientMessage || static_cast<Atom>(event.xclient.data.l[0]) != deleteWindow) continue;
        if (mode == "ignore") continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (mode == "destroy") {
            XDestroyWindow(d, w);
            XCloseDisplay(d);
            return 0;
        }
        XWithdrawWindow(d, w, DefaultScreen(d));
        XSync(d, False);
    }
}
