// Session control without a server: options, state machine, texts and error reports.
#include <gtest/gtest.h>

#include <vector>

#include "ftp/wininet_control.h"
#include "platform/controls.h"
#include "platform/debug.h"

namespace vrln {
namespace {

// The base control cannot show progress; a plain descendant is enough to drive it.
class PlainControl : public TWinInetControl {
public:
    void UpdateQuickProgress() override {}
};

// Captures the debug output while it lives.
class DebugCapture {
public:
    // Lines is built before FPrevious, in declaration order, so the sink that captures this can be
    // installed while FPrevious is being initialized. SetDebugSink hands back the sink it
    // replaced, and FPrevious keeps it.
    DebugCapture() : FPrevious(SetDebugSink([this](const std::string& text) { Lines.push_back(text); })) {}
    // Putting the replaced sink back lets captures nest and stops later tests from writing into a
    // destroyed vector.
    ~DebugCapture() { SetDebugSink(FPrevious); }
    std::vector<std::string> Lines;

private:
    TDebugSink FPrevious;
};

// Feeds a status code straight to the control, as the library callback would, with no information
// buffer (null, length 0).
void Notify(TWinInetControl& control, DWORD status) { control.StatusChanged(status, nullptr, 0); }

// A fresh control has no session handle. SilentExceptions starts true, so ReportError stays quiet
// unless a test turns it off.
TEST(WinInetControl, StartsDisconnectedWithTheDocumentedOptions) {
    PlainControl control;
    EXPECT_EQ(control.State(), wsNoConnection);
    EXPECT_EQ(control.InternetHandle(), nullptr);
    EXPECT_EQ(control.ConnectRetries(), 3u);
    EXPECT_EQ(control.ConnectTimeout(), 300000u);
    EXPECT_EQ(control.AccessType(), INTERNET_OPEN_TYPE_DIRECT);
    EXPECT_EQ(control.CacheFlags(), INTERNET_FLAG_RELOAD);
    EXPECT_TRUE(control.SilentExceptions);
    EXPECT_EQ(control.Port, 0);
}

// Before a session exists, the setters only store their values. Connect opens the session and
// passes the values on. After that, the getters report values set on the live session.
TEST(WinInetControl, OptionsAreStoredWithoutSessionAndGoThroughTheLibraryWithOne) {
    PlainControl control;
    // 0 is not kept as a timeout: the getter still reports the default of 300000.
    control.SetConnectTimeout(0);
    EXPECT_EQ(control.ConnectTimeout(), 300000u) << "0 means the default";
    control.SetConnectTimeout(4500);
    control.SetConnectRetries(7);
    // Connect returns false here, yet it leaves an open session behind. Disconnect then closes
    // that session and clears InternetHandle.
    EXPECT_FALSE(control.Connect()) << "the base class never logs in";
    ASSERT_NE(control.InternetHandle(), nullptr) << "but it opens the session";
    // Values stored before the session was opened were handed to it.
    EXPECT_EQ(control.ConnectTimeout(), 4500u);
    EXPECT_EQ(control.ConnectRetries(), 7u);
    control.SetConnectTimeout(1234);
    EXPECT_EQ(control.ConnectTimeout(), 1234u);
    EXPECT_TRUE(control.Disconnect());
    EXPECT_EQ(control.InternetHandle(), nullptr);
}

// rnLocal maps to a direct connection. Enabling the cache clears the flags to 0, and disabling it
// restores INTERNET_FLAG_RELOAD, so the cache setting decides whether every request reloads.
TEST(WinInetControl, ResolveNamesAndCacheSettersDeriveTheLibraryValues) {
    PlainControl control;
    const std::pair<TResolveNames, DWORD> cases[] = {{rnProxy, INTERNET_OPEN_TYPE_PROXY},
                                                     {rnPreConfig, INTERNET_OPEN_TYPE_PRECONFIG},
                                                     {rnLocal, INTERNET_OPEN_TYPE_DIRECT}};
    for (auto [Names, Access] : cases) {
        control.SetResolveNames(Names);
        EXPECT_EQ(control.AccessType(), Access);
    }
    control.SetEnableCache(true);
    EXPECT_EQ(control.CacheFlags(), 0u);
    control.SetEnableCache(false);
    EXPECT_EQ(control.CacheFlags(), INTERNET_FLAG_RELOAD);
}

// The state comes from a notification alone. Connect sees wsConnected and returns true early, so
// no session handle is opened.
TEST(WinInetControl, ConnectWhileConnectedReturnsTrueWithoutOpeningASession) {
    PlainControl control;
    Notify(control, INTERNET_STATUS_CONNECTED_TO_SERVER);
    EXPECT_TRUE(control.Connect());
    EXPECT_EQ(control.InternetHandle(), nullptr);
}

// Seven notifications give six state changes. The repeated CONNECTED_TO_SERVER leaves the state as
// it is and OnStateChange does not fire for it, so Seen holds each state once, in order.
TEST(WinInetControl, NotificationsWalkTheStateAndFireOncePerChange) {
    PlainControl control;
    control.HostName = "ftp.example";
    TStatusBar bar;
    // With the simple panel on, the text goes to SimpleText. It gets there only because
    // QuickStatus is set and QuickProgress is true.
    bar.SetSimplePanel(true);
    control.QuickStatus = &bar;
    control.QuickProgress = true;
    std::vector<TWinInetState> Seen;
    control.OnStateChange = [&](TWinInetControl* sender, TWinInetState newState) {
        EXPECT_EQ(sender, &control);
        Seen.push_back(newState);
    };
    const std::pair<DWORD, TWinInetState> walk[] = {
        {INTERNET_STATUS_RESOLVING_NAME, wsResolvingName},     {INTERNET_STATUS_NAME_RESOLVED, wsNameResolved},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, wsConnecting},  {INTERNET_STATUS_CONNECTED_TO_SERVER, wsConnected},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, wsConnected},  // a repeat changes nothing
        {INTERNET_STATUS_CLOSING_CONNECTION, wsDisconnecting}, {INTERNET_STATUS_CONNECTION_CLOSED, wsNoConnection}};
    for (auto [Status, Expected] : walk) {
        Notify(control, Status);
        EXPECT_EQ(control.State(), Expected) << "status " << Status;
        if (Expected == wsConnected) {
            EXPECT_EQ(bar.SimpleText(), "Connected to ftp.example");
        }
    }
    const std::vector<TWinInetState> expected = {wsResolvingName, wsNameResolved,  wsConnecting,
                                                 wsConnected,     wsDisconnecting, wsNoConnection};
    EXPECT_EQ(Seen, expected);
    // The bar keeps the text of the last state written to it.
    EXPECT_EQ(bar.SimpleText(), "No connection");
}

TEST(WinInetControl, StateTextsNameTheHost) {
    PlainControl control;
    control.HostName = "h";
    const std::pair<DWORD, const char*> cases[] = {{INTERNET_STATUS_RESOLVING_NAME, "Resolving name h"},
                                                   {INTERNET_STATUS_NAME_RESOLVED, "Resolved name h"},
                                                   {INTERNET_STATUS_CONNECTING_TO_SERVER, "Connecting to h"},
                                                   {INTERNET_STATUS_CONNECTED_TO_SERVER, "Connected to h"},
                                                   {INTERNET_STATUS_CLOSING_CONNECTION, "Disconnecting from h"},
                                                   {INTERNET_STATUS_CONNECTION_CLOSED, "No connection"}};
    for (auto [Status, Text] : cases) {
        Notify(control, Status);
        EXPECT_EQ(control.StateText(), Text);
    }
    // 9 is not among the states walked above, and StateText answers it with the unknown-state text
    // instead of failing.
    control.SetState(static_cast<TWinInetState>(9));
    EXPECT_EQ(control.StateText(), "Unknown state!  Contact support ...");
}

// SetState returns true when the state changes and false on a repeat, whether or not the bar could
// be written.
TEST(WinInetControl, StatusBarWithoutSimplePanelGetsTheTextInItsFirstPanel) {
    PlainControl control;
    control.QuickProgress = true;
    TStatusBar bar;
    control.QuickStatus = &bar;
    // With no panels and no simple panel there is nowhere to write, yet the change still counts.
    EXPECT_TRUE(control.SetState(wsConnecting)) << "a bar without panels is left alone";
    bar.AddPanel();
    bar.AddPanel().SetText("second");
    EXPECT_TRUE(control.SetState(wsConnected));
    // HostName is empty here, so the connected text ends in a bare space. Only panel 0 is written;
    // panel 1 keeps its own text.
    EXPECT_EQ(bar.Panel(0).Text(), "Connected to ");
    EXPECT_EQ(bar.Panel(1).Text(), "second");
    EXPECT_FALSE(control.SetState(wsConnected));

    // Turning QuickProgress off stops the bar updates, even though the state still changes.
    control.QuickProgress = false;
    control.SetState(wsNoConnection);
    EXPECT_EQ(bar.Panel(0).Text(), "Connected to ") << "QuickProgress off leaves the bar alone";
}

// Exactly one debug line appears: the known CONNECTING status writes nothing, and 60 is logged
// with its number and otherwise ignored.
TEST(WinInetControl, UnknownStatusGoesToTheDebugOutputAndKeepsTheState) {
    DebugCapture debug;
    PlainControl control;
    Notify(control, INTERNET_STATUS_CONNECTING_TO_SERVER);
    Notify(control, 60);
    EXPECT_EQ(control.State(), wsConnecting);
    ASSERT_EQ(debug.Lines.size(), 1u);
    EXPECT_EQ(debug.Lines[0], "Unhandled status 60");
}

// Whatever the code, ReportError drops the state to wsNoConnection; SilentExceptions only decides
// whether an EWinInetError carrying the message follows. Codes without a message of their own, 0
// included, fall back to the general text, and LOGIN_FAILURE and CANNOT_CONNECT share one message.
TEST(WinInetControl, ReportErrorRaisesTheMessageOfEachCodeOnlyWhenNotSilent) {
    struct Case {
        DWORD Code;
        const char* Message;
    } const cases[] = {
        {ERROR_INTERNET_TIMEOUT, "Connection to srv timed out"},
        {ERROR_INTERNET_INTERNAL_ERROR, "Internal WININET error"},
        {ERROR_INTERNET_NAME_NOT_RESOLVED, "Unable to resolve host name 'srv'"},
        {ERROR_INTERNET_INCORRECT_USER_NAME, "Bad user name: 'bob' connecting to srv"},
        {ERROR_INTERNET_LOGIN_FAILURE, "Unable to connect to srv"},
        {ERROR_INTERNET_CANNOT_CONNECT, "Unable to connect to srv"},
        {12003, "General Connection Error to srv"},
        {0, "General Connection Error to srv"},
    };
    PlainControl control;
    control.HostName = "srv";
    control.UserName = "bob";
    // Each round reconnects first, so the state check after ReportError shows a real drop from
    // wsConnected, not a leftover state.
    for (const auto& c : cases) {
        Notify(control, INTERNET_STATUS_CONNECTED_TO_SERVER);
        control.SilentExceptions = true;
        EXPECT_NO_THROW(control.ReportError(c.Code));
        EXPECT_EQ(control.State(), wsNoConnection);

        Notify(control, INTERNET_STATUS_CONNECTED_TO_SERVER);
        control.SilentExceptions = false;
        try {
            control.ReportError(c.Code);
            ADD_FAILURE() << "no exception for " << c.Code;
        } catch (const EWinInetError& e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
        EXPECT_EQ(control.State(), wsNoConnection);
    }
}

// OnDisconnected fires only when Disconnect ends a state other than wsNoConnection. Disconnect
// returns true in both cases.
TEST(WinInetControl, DisconnectFiresOnlyWhenItEndsAConnection) {
    int fired = 0;
    {
        PlainControl control;
        control.OnDisconnected = [&](TWinInetControl*) { ++fired; };
        Notify(control, INTERNET_STATUS_CONNECTION_CLOSED);  // already wsNoConnection
        EXPECT_TRUE(control.Disconnect());
        EXPECT_EQ(fired, 0);

        Notify(control, INTERNET_STATUS_CONNECTED_TO_SERVER);
        EXPECT_TRUE(control.Disconnect());
        EXPECT_EQ(fired, 1);
        EXPECT_EQ(control.State(), wsNoConnection);

        // The control is left connected so that its destructor has a connection to end; fired must
        // still not move.
        Notify(control, INTERNET_STATUS_CONNECTED_TO_SERVER);
    }
    EXPECT_EQ(fired, 1) << "destruction disconnects without the event";
}

// The callback treats dwContext as the control's address, so a context of 0 is dropped, even when
// a status buffer comes with it.
TEST(WinInetControl, CallbackIgnoresContextZeroAndForwardsToTheComponent) {
    PlainControl control;
    DWORD count = 5;
    TWinInetControl::InetStatusCallback(nullptr, 0, INTERNET_STATUS_CONNECTED_TO_SERVER, &count, sizeof count);
    EXPECT_EQ(control.State(), wsNoConnection);
    // The pointer is cast to TWinInetControl* before reinterpret_cast, so the integer holds the
    // base-class address that the callback casts back to.
    TWinInetControl::InetStatusCallback(nullptr, reinterpret_cast<DWORD_PTR>(static_cast<TWinInetControl*>(&control)),
                                        INTERNET_STATUS_CONNECTED_TO_SERVER, nullptr, 0);
    EXPECT_EQ(control.State(), wsConnected);
}

}  // namespace
}  // namespace vrln
