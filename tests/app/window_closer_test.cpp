// The window closer against a real X server (Xvfb started by the test) and windows of
// known titles and classes made by the test itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/updater_program.h"
#include "app/window_closer.h"
#include "testkit/testkit.h"
#include "updater_fixture.h"

// Xlib's macros (None, Bool, Status) clash with Qt and GoogleTest: included last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vrln {
namespace {

// Xvfb on a display number it picks itself (-displayfd), so that test programs
// running side by side never share or fight over one; for the life of the object.
class VirtualScreen {
public:
    VirtualScreen() {
        int fds[2];
        if (pipe(fds) != 0) return;
        FPid = fork();
        if (FPid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "640x480x24", "-nolisten",
                   "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) FName = ":" + number;
    }
    ~VirtualScreen() {
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    const std::string& Name() const { return FName; }

private:
    pid_t FPid = -1;
    std::string FName;
};

// One X server for the suite: the closer keeps its connection while DISPLAY stays the
// same. Each test's windows go with the test's own connection.
class WindowCloserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Screen = std::make_unique<VirtualScreen>(); }
    static void TearDownTestSuite() {
        // Let the closer drop its connection while the server is still there.
        testkit::ScopedEnv noDisplay("DISPLAY", std::nullopt);
        EnumWindows([](HWND, intptr_t) { return true; }, 0);
        Screen.reset();
    }

    void SetUp() override {
        ASSERT_FALSE(Screen->Name().empty()) << "Xvfb did not start";
        Display.emplace("DISPLAY", Screen->Name());
        Connection = XOpenDisplay(Screen->Name().c_str());
        ASSERT_NE(Connection, nullptr);
    }
    void TearDown() override {
        if (Connection) XCloseDisplay(Connection);
    }

    // A top-level window with a title and a class, willing to be asked to close.
    HWND MakeWindow(const std::string& title, const std::string& windowClass) {
        const Window w = XCreateSimpleWindow(Connection, DefaultRootWindow(Connection), 0, 0, 10, 10, 0, 0, 0);
        XStoreName(Connection, w, title.c_str());
        std::string instance = "test";
        XClassHint hint{instance.data(), const_cast<char*>(windowClass.c_str())};
        XSetClassHint(Connection, w, &hint);
        Atom deleteWindow = XInternAtom(Connection, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(Connection, w, &deleteWindow, 1);
        XSync(Connection, False);
        return w;
    }

    // The windows that received a close request since the last call.
    std::vector<HWND> CloseRequests(const std::vector<HWND>& windows) {
        XSync(Connection, False);
        std::vector<HWND> asked;
        for (HWND w : windows) {
            XEvent event;
            while (XCheckTypedWindowEvent(Connection, w, ClientMessage, &event))
                if (static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(Connection, "WM_DELETE_WINDOW", False))
                    asked.push_back(w);
        }
        return asked;
    }

    static inline std::unique_ptr<VirtualScreen> Screen;
    std::optional<testkit::ScopedEnv> Display;
    ::Display* Connection = nullptr;
};

TEST_F(WindowCloserTest, OnlyTheFirstMatchIsAskedToClose) {
    const std::vector<HWND> windows = {
        MakeWindow("Notes", "TForm1"),            // class matches, title does not
        MakeWindow("Vorlena - Album", "TForm1"),  // first match
        MakeWindow("VORLENA 2", "TFORM1"),        // matches too, later
        MakeWindow("Vorlena", "Other"),           // title only
    };
    CloseWindowByName("vorlena", "tform1");
    EXPECT_EQ(LastWindowIndex, 3);
    EXPECT_EQ(WindowTitles[1], "Vorlena - Album");
    EXPECT_EQ(WindowClasses[2], "TFORM1");
    EXPECT_EQ(CloseRequests(windows), std::vector<HWND>{windows[1]});
}

TEST_F(WindowCloserTest, NoMatchSendsNothing) {
    struct Case {
        const char* Title;
        const char* Class;
    };
    const std::vector<HWND> windows = {MakeWindow("Has XXXXX in it", "TForm1"), MakeWindow("Vorlena", "TForm1")};
    for (const Case& c :
         {Case{"XXXXX", "tform1"},  // the shipped fragment is upper case: never in a lower-cased title
          Case{"vorlena", "TForm1"}, Case{"", "tform1"}, Case{"vorlena", ""}, Case{"absent", "tform1"}}) {
        CloseWindowByName(c.Title, c.Class);
        EXPECT_EQ(LastWindowIndex, 1) << c.Title << "/" << c.Class;
        EXPECT_TRUE(CloseRequests(windows).empty()) << c.Title << "/" << c.Class;
    }
}

TEST_F(WindowCloserTest, TitlesAreComparedOnTheirFirst250Characters) {
    const std::string padding(246, 'a');
    const std::vector<HWND> windows = {MakeWindow(padding + "Vorlena", "TForm1"),  // kept: a...a + "Vorl"
                                       MakeWindow(padding + "xVorl", "TForm1")};   // kept: a...a + "xVor"
    CloseWindowByName("vorl", "tform1");
    EXPECT_EQ(WindowTitles[0].size(), 250u);
    EXPECT_EQ(CloseRequests(windows), std::vector<HWND>{windows[0]});
    CloseWindowByName("vorle", "tform1");
    EXPECT_TRUE(CloseRequests(windows).empty());
}

TEST_F(WindowCloserTest, AtMost1001WindowsAreConsidered) {
    std::vector<HWND> windows;
    for (int i = 0; i < 1003; ++i)
        windows.push_back(MakeWindow(i == 1001 ? "Vorlena" : "w" + std::to_string(i), "TForm1"));
    CloseWindowByName("vorlena", "tform1");
    EXPECT_EQ(LastWindowIndex, 1000);
    EXPECT_EQ(WindowHandles[1000], windows[1000]);
    EXPECT_TRUE(CloseRequests(windows).empty()) << "the 1002nd window is never looked at";
}

TEST_F(WindowCloserTest, WithoutADisplayNoWindowIsFound) {
    MakeWindow("Vorlena", "TForm1");
    testkit::ScopedEnv noDisplay("DISPLAY", std::nullopt);
    CloseWindowByName("vorlena", "tform1");
    EXPECT_EQ(LastWindowIndex, -1);
}

// "OK" closes the product window first only when the setting says so.
TEST_F(WindowCloserTest, OkEnumeratesWindowsOnlyWhenAsked) {
    EnsureQtApplication();
    TScopedDialogService quiet(std::make_shared<THeadlessDialogs>());
    testkit::ScopedPrefix noProduct;  // the run stops at once: no registry
    const std::vector<HWND> windows = {MakeWindow("Vorlena", "TForm1")};
    for (bool close : {false, true}) {
        LastWindowIndex = -7;
        TUpdaterProgram program(TServerAddress{"127.0.0.1", 1});
        program.Form1().CloseRunningWindow = close;
        program.Form1().WindowTitleFragment = "vorlena";
        program.Form1().Button1Click();
        EXPECT_EQ(LastWindowIndex, close ? 0 : -7);
        EXPECT_EQ(CloseRequests(windows).size(), close ? 1u : 0u);
    }
}

}  // namespace
}  // namespace vrln
