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
    DebugCapture() : FPrevious(SetDebugSink([this](const std::string& Text) { Lines.push_back(Text); })) {}
    ~DebugCapture() { SetDebugSink(FPrevious); }
    std::vector<std::string> Lines;

private:
    TDebugSink FPrevious;
};

void Notify(TWinInetControl& Control, DWORD Status) { Control.StatusChanged(Status, nullptr, 0); }

TEST(WinInetControl, StartsDisconnectedWithTheDocumentedOptions) {
    PlainControl Control;
    EXPECT_EQ(Control.State(), wsNoConnection);
    EXPECT_EQ(Control.InternetHandle(), nullptr);
    EXPECT_EQ(Control.ConnectRetries(), 3u);
    EXPECT_EQ(Control.ConnectTimeout(), 300000u);
    EXPECT_EQ(Control.AccessType(), INTERNET_OPEN_TYPE_DIRECT);
    EXPECT_EQ(Control.CacheFlags(), INTERNET_FLAG_RELOAD);
    EXPECT_TRUE(Control.SilentExceptions);
    EXPECT_EQ(Control.Port, 0);
}

TEST(WinInetControl, OptionsAreStoredWithoutSessionAndGoThroughTheLibraryWithOne) {
    PlainControl Control;
    Control.SetConnectTimeout(0);
    EXPECT_EQ(Control.ConnectTimeout(), 300000u) << "0 means the default";
    Control.SetConnectTimeout(4500);
    Control.SetConnectRetries(7);
    EXPECT_FALSE(Control.Connect()) << "the base class never logs in";
    ASSERT_NE(Control.InternetHandle(), nullptr) << "but it opens the session";
    // Values stored before the session was opened were handed to it.
    EXPECT_EQ(Control.ConnectTimeout(), 4500u);
    EXPECT_EQ(Control.ConnectRetries(), 7u);
    Control.SetConnectTimeout(1234);
    EXPECT_EQ(Control.ConnectTimeout(), 1234u);
    EXPECT_TRUE(Control.Disconnect());
    EXPECT_EQ(Control.InternetHandle(), nullptr);
}

TEST(WinInetControl, ResolveNamesAndCacheSettersDeriveTheLibraryValues) {
    PlainControl Control;
    const std::pair<TResolveNames, DWORD> Cases[] = {
        {rnProxy, INTERNET_OPEN_TYPE_PROXY}, {rnPreConfig, INTERNET_OPEN_TYPE_PRECONFIG}, {rnLocal, INTERNET_OPEN_TYPE_DIRECT}};
    for (auto [Names, Access] : Cases) {
        Control.SetResolveNames(Names);
        EXPECT_EQ(Control.AccessType(), Access);
    }
    Control.SetEnableCache(true);
    EXPECT_EQ(Control.CacheFlags(), 0u);
    Control.SetEnableCache(false);
    EXPECT_EQ(Control.CacheFlags(), INTERNET_FLAG_RELOAD);
}

TEST(WinInetControl, ConnectWhileConnectedReturnsTrueWithoutOpeningASession) {
    PlainControl Control;
    Notify(Control, INTERNET_STATUS_CONNECTED_TO_SERVER);
    EXPECT_TRUE(Control.Connect());
    EXPECT_EQ(Control.InternetHandle(), nullptr);
}

TEST(WinInetControl, NotificationsWalkTheStateAndFireOncePerChange) {
    PlainControl Control;
    Control.HostName = "ftp.example";
    TStatusBar Bar;
    Bar.SetSimplePanel(true);
    Control.QuickStatus = &Bar;
    Control.QuickProgress = true;
    std::vector<TWinInetState> Seen;
    Control.OnStateChange = [&](TWinInetControl* Sender, TWinInetState NewState) {
        EXPECT_EQ(Sender, &Control);
        Seen.push_back(NewState);
    };
    const std::pair<DWORD, TWinInetState> Walk[] = {
        {INTERNET_STATUS_RESOLVING_NAME, wsResolvingName}, {INTERNET_STATUS_NAME_RESOLVED, wsNameResolved},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, wsConnecting}, {INTERNET_STATUS_CONNECTED_TO_SERVER, wsConnected},
        {INTERNET_STATUS_CONNECTED_TO_SERVER, wsConnected},  // a repeat changes nothing
        {INTERNET_STATUS_CLOSING_CONNECTION, wsDisconnecting}, {INTERNET_STATUS_CONNECTION_CLOSED, wsNoConnection}};
    for (auto [Status, Expected] : Walk) {
        Notify(Control, Status);
        EXPECT_EQ(Control.State(), Expected) << "status " << Status;
        if (Expected == wsConnected) {
            EXPECT_EQ(Bar.SimpleText(), "Connected to ftp.example");
        }
    }
    const std::vector<TWinInetState> Expected = {wsResolvingName, wsNameResolved, wsConnecting,
                                                 wsConnected, wsDisconnecting, wsNoConnection};
    EXPECT_EQ(Seen, Expected);
    EXPECT_EQ(Bar.SimpleText(), "No connection");
}

TEST(WinInetControl, StateTextsNameTheHost) {
    PlainControl Control;
    Control.HostName = "h";
    const std::pair<DWORD, const char*> Cases[] = {
        {INTERNET_STATUS_RESOLVING_NAME, "Resolving name h"}, {INTERNET_STATUS_NAME_RESOLVED, "Resolved name h"},
        {INTERNET_STATUS_CONNECTING_TO_SERVER, "Connecting to h"}, {INTERNET_STATUS_CONNECTED_TO_SERVER, "Connected to h"},
        {INTERNET_STATUS_CLOSING_CONNECTION, "Disconnecting from h"}, {INTERNET_STATUS_CONNECTION_CLOSED, "No connection"}};
    for (auto [Status, Text] : Cases) {
        Notify(Control, Status);
        EXPECT_EQ(Control.StateText(), Text);
    }
    Control.SetState(static_cast<TWinInetState>(9));
    EXPECT_EQ(Control.StateText(), "Unknown state!  Contact support ...");
}

TEST(WinInetControl, StatusBarWithoutSimplePanelGetsTheTextInItsFirstPanel) {
    PlainControl Control;
    Control.QuickProgress = true;
    TStatusBar Bar;
    Control.QuickStatus = &Bar;
    EXPECT_TRUE(Control.SetState(wsConnecting)) << "a bar without panels is left alone";
    Bar.AddPanel();
    Bar.AddPanel().SetText("second");
    EXPECT_TRUE(Control.SetState(wsConnected));
    EXPECT_EQ(Bar.Panel(0).Text(), "Connected to ");
    EXPECT_EQ(Bar.Panel(1).Text(), "second");
    EXPECT_FALSE(Control.SetState(wsConnected));

    Control.QuickProgress = false;
    Control.SetState(wsNoConnection);
    EXPECT_EQ(Bar.Panel(0).Text(), "Connected to ") << "QuickProgress off leaves the bar alone";
}

TEST(WinInetControl, UnknownStatusGoesToTheDebugOutputAndKeepsTheState) {
    DebugCapture Debug;
    PlainControl Control;
    Notify(Control, INTERNET_STATUS_CONNECTING_TO_SERVER);
    Notify(Control, 60);
    EXPECT_EQ(Control.State(), wsConnecting);
    ASSERT_EQ(Debug.Lines.size(), 1u);
    EXPECT_EQ(Debug.Lines[0], "Unhandled status 60");
}

TEST(WinInetControl, ReportErrorRaisesTheMessageOfEachCodeOnlyWhenNotSilent) {
    struct Case {
        DWORD Code;
        const char* Message;
    } const Cases[] = {
        {ERROR_INTERNET_TIMEOUT, "Connection to srv timed out"},
        {ERROR_INTERNET_INTERNAL_ERROR, "Internal WININET error"},
        {ERROR_INTERNET_NAME_NOT_RESOLVED, "Unable to resolve host name 'srv'"},
        {ERROR_INTERNET_INCORRECT_USER_NAME, "Bad user name: 'bob' connecting to srv"},
        {ERROR_INTERNET_LOGIN_FAILURE, "Unable to connect to srv"},
        {ERROR_INTERNET_CANNOT_CONNECT, "Unable to connect to srv"},
        {12003, "General Connection Error to srv"},
        {0, "General Connection Error to srv"},
    };
    PlainControl Control;
    Control.HostName = "srv";
    Control.UserName = "bob";
    for (const auto& C : Cases) {
        Notify(Control, INTERNET_STATUS_CONNECTED_TO_SERVER);
        Control.SilentExceptions = true;
        EXPECT_NO_THROW(Control.ReportError(C.Code));
        EXPECT_EQ(Control.State(), wsNoConnection);

        Notify(Control, INTERNET_STATUS_CONNECTED_TO_SERVER);
        Control.SilentExceptions = false;
        try {
            Control.ReportError(C.Code);
            ADD_FAILURE() << "no exception for " << C.Code;
        } catch (const EWinInetError& E) {
            EXPECT_EQ(E.Message(), C.Message);
        }
        EXPECT_EQ(Control.State(), wsNoConnection);
    }
}

TEST(WinInetControl, DisconnectFiresOnlyWhenItEndsAConnection) {
    int Fired = 0;
    {
        PlainControl Control;
        Control.OnDisconnected = [&](TWinInetControl*) { ++Fired; };
        Notify(Control, INTERNET_STATUS_CONNECTION_CLOSED);  // already wsNoConnection
        EXPECT_TRUE(Control.Disconnect());
        EXPECT_EQ(Fired, 0);

        Notify(Control, INTERNET_STATUS_CONNECTED_TO_SERVER);
        EXPECT_TRUE(Control.Disconnect());
        EXPECT_EQ(Fired, 1);
        EXPECT_EQ(Control.State(), wsNoConnection);

        Notify(Control, INTERNET_STATUS_CONNECTED_TO_SERVER);
    }
    EXPECT_EQ(Fired, 1) << "destruction disconnects without the event";
}

TEST(WinInetControl, CallbackIgnoresContextZeroAndForwardsToTheComponent) {
    PlainControl Control;
    DWORD Count = 5;
    TWinInetControl::InetStatusCallback(nullptr, 0, INTERNET_STATUS_CONNECTED_TO_SERVER, &Count, sizeof Count);
    EXPECT_EQ(Control.State(), wsNoConnection);
    TWinInetControl::InetStatusCallback(nullptr, reinterpret_cast<DWORD_PTR>(static_cast<TWinInetControl*>(&Control)),
                                        INTERNET_STATUS_CONNECTED_TO_SERVER, nullptr, 0);
    EXPECT_EQ(Control.State(), wsConnected);
}

}  // namespace
}  // namespace vrln
