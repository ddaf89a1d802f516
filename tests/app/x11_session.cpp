#include "x11_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// Xlib's macros clash with GoogleTest and Qt: included last.
#include <X11/Xlib.h>

namespace vrln {

namespace {

// How long a window manager may take to come up on a loaded machine.
constexpr std::chrono::seconds kWindowManagerStart{60};

bool WindowManagerReady(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const bool ready = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType, &type, &format,
                                          &items, &after, &data) == Success &&
                       items == 1;
    if (data) XFree(data);
    XCloseDisplay(d);
    return ready;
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
        const auto deadline = std::chrono::steady_clock::now() + kWindowManagerStart;
        while (!WindowManagerReady(name)) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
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
