// X servers and X clients for the window tests: Xvfb on a display of its own, managed
// by openbox when a test needs a window manager, and programs started on it. Each
// object stops what it started, by process id, when it goes.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vrln {

// A program started with DISPLAY set to Display; its standard output can be read line
// by line. Terminated (SIGTERM) and waited for on destruction.
class TestProgram {
public:
    TestProgram(const std::vector<std::string>& Argv, const std::string& Display);
    ~TestProgram();
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;

    bool Started() const { return FPid > 0; }
    // The next line of output without its line feed; empty at the end of the output.
    std::string ReadLine();

private:
    pid_t FPid = -1;
    FILE* FOutput = nullptr;
};

// Xvfb (640 x 480) on a display number it picks itself (-displayfd), so that test
// programs running side by side never share one; with openbox when asked, ready
// (managing new windows, not merely announced) before the constructor returns.
class VirtualScreen {
public:
    explicit VirtualScreen(bool WithWindowManager = false);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    // ":N", or empty when Xvfb (or the window manager asked for) did not start.
    const std::string& Name() const { return FName; }

private:
    pid_t FPid = -1;
    std::string FName;
    std::unique_ptr<TestProgram> FWindowManager;
};

}  // namespace vrln
