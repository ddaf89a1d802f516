// The window closer against a real X server (Xvfb started by the test, with openbox
// where a window manager matters): windows of known titles and classes made by the
// test itself, and real clients that close (or not) when asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/updater_program.h"
#include "app/window_closer.h"
#include "platform/text.h"
#include "testkit/testkit.h"
#include "updater_fixture.h"
#include "x11_session.h"

// Xlib's macros (None, Bool, Status) clash with Qt and GoogleTest: included last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vrln {
namespace {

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
    for (int i = 0; i < 1003; ++i) {
        std::string title = "w";  // appended, not "w" + ...: GCC 12 warns falsely (-Wrestrict) on that
        title += std::to_string(i);
        windows.push_back(MakeWindow(i == 1001 ? "Vorlena" : title, "TForm1"));
    }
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

// Real clients asked to close, on a bare X server (the root's children) and under
// openbox (its client list): the call returns once the window is gone, or after its
// bound when the window does not answer.
class WindowCloserClientsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Screen = std::make_unique<VirtualScreen>(GetParam());
        ASSERT_FALSE(Screen->Name().empty()) << "Xvfb or openbox did not start";
        Display.emplace("DISPLAY", Screen->Name());
        Connection = XOpenDisplay(Screen->Name().c_str());
        ASSERT_NE(Connection, nullptr);
    }
    void TearDown() override {
        if (Connection) XCloseDisplay(Connection);
        // The closer drops its connection before the server goes: the next test's
        // server may get the same display number.
        Display.reset();
        testkit::ScopedEnv noDisplay("DISPLAY", std::nullopt);
        EnumWindows([](HWND, intptr_t) { return true; }, 0);
        Screen.reset();
    }

    // The top-level window titled Title, as the closer enumerates it, once mapped;
    // 0 when none came within a minute.
    HWND WaitForWindow(const std::string& title) {
        for (int tries = 0; tries < 1200; ++tries) {
            HWND found = 0;
            EnumWindows(
                [&](HWND handle, intptr_t) {
                    char text[256];
                    GetWindowTextA(handle, text, sizeof text);
                    if (title == text && IsShown(handle)) found = handle;
                    return found == 0;
                },
                0);
            if (found) return found;
            usleep(50000);
        }
        return 0;
    }

    bool IsShown(HWND window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(Connection, window, &attributes) && attributes.map_state == IsViewable;
    }

    std::unique_ptr<VirtualScreen> Screen;
    std::optional<testkit::ScopedEnv> Display;
    ::Display* Connection = nullptr;
};

TEST_P(WindowCloserClientsTest, ReturnsOnceTheWindowIsGone) {
    struct Case {
        std::vector<std::string> Command;
        std::string Title;
        const char* ClassFragment;
        bool Closes;
    };
    const std::string client = VRLN_CLOSING_WINDOW;
    const std::vector<Case> cases = {
        {{client, "Vorlena destroys", "TForm1", "destroy"}, "Vorlena destroys", "tform1", true},
        {{client, "Vorlena withdraws", "TForm1", "withdraw"}, "Vorlena withdraws", "tform1", true},
        // Still open for 2 s after the request: gone on return only if the call waited.
        {{client, "Vorlena slow", "TForm1", "destroy", "2000"}, "Vorlena slow", "tform1", true},
        {{"xmessage", "-title", "Vorlena xmessage", "Vorlena"}, "Vorlena xmessage", "xmessage", true},
        // Never answers: the call gives up after its bound, the window stays.
        {{client, "Vorlena deaf", "TForm1", "ignore"}, "Vorlena deaf", "tform1", false},
    };
    for (const Case& c : cases) {
        TestProgram program(c.Command, Screen->Name());
        ASSERT_TRUE(program.Started()) << c.Title;
        const HWND window = WaitForWindow(c.Title);
        ASSERT_NE(window, 0u) << c.Title << ": no window";
        CloseWindowByName(AnsiLowerCase(c.Title), c.ClassFragment);
        EXPECT_EQ(IsShown(window), !c.Closes) << c.Title;
    }
}

INSTANTIATE_TEST_SUITE_P(BareAndUnderOpenbox, WindowCloserClientsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "UnderOpenbox" : "Bare";
                         });

}  // namespace
}  // namespace vrln
