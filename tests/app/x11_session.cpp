#include "x11_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

// Xlib's macros clash with GoogleTest and Qt: included last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace vrln {

namespace {

// How long a window manager may take to come up on a loaded machine.
constexpr std::chrono::seconds kWindowManagerStart{60};
constexpr std::chrono::milliseconds kWindowManagerPoll{50};

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

bool HasProperty(Display* d, Window window, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool present = XGetWindowProperty(d, window, XInternAtom(d, name, False), 0, 1, False, AnyPropertyType, &type,
                                            &format, &items, &after, &data) == Success &&
                         items > 0;
    if (data) XFree(data);
    return present;
}

// Waits, until Deadline, for the window manager to announce itself and then to manage
// a window of ours. The announcement alone is not enough: openbox publishes it before
// its event loop runs, and a map request that reaches it meanwhile can be read into its
// queue and left there until some other event wakes it up (seen: a client mapped right
// after the announcement stayed unmanaged for good on an otherwise idle display). So a
// probe window is mapped and the root is touched, which wakes the window manager, until
// the probe is managed (WM_STATE written); from then on its loop is running.
bool WindowManagerReady(const std::string& display, std::chrono::steady_clock::time_point deadline) {
    DisplayConnection d(XOpenDisplay(display.c_str()));
    if (!d) return false;
    const Window root = DefaultRootWindow(d.get());
    while (!HasProperty(d.get(), root, "_NET_SUPPORTING_WM_CHECK")) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(kWindowManagerPoll);
    }
    const Window probe = XCreateSimpleWindow(d.get(), root, 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(d.get(), probe);
    const Atom wake = XInternAtom(d.get(), "VRLN_WAKE_WINDOW_MANAGER", False);
    bool managed = false;
    for (long round = 0; !(managed = HasProperty(d.get(), probe, "WM_STATE")); ++round) {
        if (std::chrono::steady_clock::now() > deadline) break;
        XChangeProperty(d.get(), root, wake, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&round), 1);
        XFlush(d.get());
        std::this_thread::sleep_for(kWindowManagerPoll);
    }
    XDeleteProperty(d.get(), root, wake);
    XDestroyWindow(d.get(), probe);
    XSync(d.get(), False);
    return managed;
}

}  // namespace

TestProgram::TestProgram(const std::vector<std::string>& Argv, const std::string& Display) {
    int fds[2];
    if (Argv.empty() || pipe(fds) != 0) return;
    FPid = fork();
    if (FPid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        setenv("DISPLAY", Display.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    if (FPid < 0) {
        close(fds[0]);
        return;
    }
    FOutput = fdopen(fds[0], "r");
}

TestProgram::~TestProgram() {
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }
    if (FOutput) fclose(FOutput);
}

std::string TestProgram::ReadLine() {
    std::string line;
    if (!FOutput) return line;
    for (int c; (c = fgetc(FOutput)) != EOF && c != '\n';) line += static_cast<char>(c);
    return line;
}

VirtualScreen::VirtualScreen(bool WithWindowManager) {
    int fds[2];
    if (pipe(fds) != 0) return;
    FPid = fork();
    if (FPid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "640x480x24", "-nolisten", "tcp",
               nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    const std::string name = ":" + number;
    if (WithWindowManager) {
        FWindowManager = std::make_unique<TestProgram>(std::vector<std::string>{"openbox"}, name);
        if (!WindowManagerReady(name, std::chrono::steady_clock::now() + kWindowManagerStart)) return;
    }
    FName = name;
}

VirtualScreen::~VirtualScreen() {
    FWindowManager.reset();
    if (FPid > 0) {
        kill(FPid, SIGTERM);
        waitpid(FPid, nullptr, 0);
    }
}

}  // namespace vrln
