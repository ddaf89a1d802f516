// Login, logout, refused connections and the remote folder, against real servers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ftp/wait_cancel.h"
#include "platform/controls.h"
#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

// Fixture for the session tests: each test either starts its own servers on its own served tree or
// uses the suite's SharedServer(), which the later tests reach through the base class.
class SimpleFTPSession : public ftptest::SharedServerSuite {
protected:
    // Served fresh for each test, so a server started with quirks for one test cannot affect
    // another.
    ftptest::ServedTree Tree;
};

TEST_F(SimpleFTPSession, LoginWalksTheStatesAndLogoutEndsThem) {
    // The banner holds no reply code, so the "230" found in WelcomeMessage at the check below has
    // to come from the login reply, not from the greeting text.
    FtpServer server(Tree.Root(), ftptest::With([](auto& o) { o.Banner = "Welcome to the picture store"; }));
    TSimpleFTP ftp;
    PointAt(ftp, server);
    std::vector<TWinInetState> states;
    int Connected = 0, disconnected = 0;
    // Every state change is recorded, so the comparison below catches a missing, extra or
    // reordered state, not only the final one.
    ftp.OnStateChange = [&](TWinInetControl*, TWinInetState s) { states.push_back(s); };
    ftp.OnConnected = [&](TWinInetControl* sender) {
        EXPECT_EQ(sender, &ftp);
        ++Connected;
    };
    ftp.OnDisconnected = [&](TWinInetControl*) { ++disconnected; };

    ASSERT_TRUE(ftp.Connect()) << server.Log();
    EXPECT_EQ(ftp.State(), wsConnected);
    EXPECT_NE(ftp.ConnectHandle(), nullptr);
    EXPECT_EQ(Connected, 1);
    EXPECT_NE(ftp.WelcomeMessage().find("230"), std::string::npos) << ftp.WelcomeMessage();
    const std::vector<TWinInetState> login = {wsResolvingName, wsNameResolved, wsConnecting, wsConnected};
    EXPECT_EQ(states, login);

    EXPECT_TRUE(ftp.Disconnect());
    EXPECT_EQ(ftp.State(), wsNoConnection);
    EXPECT_EQ(ftp.ConnectHandle(), nullptr);
    EXPECT_EQ(ftp.InternetHandle(), nullptr);
    // The logout did raise a state change to wsNoConnection, even though OnDisconnected stays at
    // zero below.
    EXPECT_EQ(states.back(), wsNoConnection);
    // Closing the connection already reported it closed, so the session's own close
    // finds nothing left to change and stays quiet.
    EXPECT_EQ(disconnected, 0);
}

// Another thread ends a login that waits for a silent server's greeting at once,
// instead of after the time-out; the component is left disconnected and usable.
TEST_F(SimpleFTPSession, CancelledWaitEndsALoginFromAnotherThread) {
    FtpServer stall(Tree.Root(), ftptest::With([](auto& o) { o.Quirks = {"stall"}; }));
    TWaitCancel cancel;
    std::atomic<bool> waiting = false;
    bool connected = true;
    DWORD error = 0;
    std::thread login([&] {
        const TScopedWaitCancel scope(cancel);
        TSimpleFTP ftp;
        PointAt(ftp, stall);
        // Ten minutes, so a Connect that ended by its time-out instead of the cancel would hang
        // the test rather than pass it.
        ftp.SetConnectTimeout(600000);
        // The flag latches on the first wsConnecting and never falls back; it is atomic because
        // the main thread polls it while this thread sets it.
        ftp.OnStateChange = [&](TWinInetControl*, TWinInetState s) { waiting = waiting || s == wsConnecting; };
        connected = ftp.Connect();
        error = ftp.LastError();
    });
    while (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(cancel.Cancelled());
    cancel.Cancel();
    EXPECT_TRUE(cancel.Cancelled());
    // connected and error are plain variables: they are read only after join, which orders the
    // login thread's writes before these reads.
    login.join();
    EXPECT_FALSE(connected);
    EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);

    // The thread's waits watch no signal once the scope is gone.
    EXPECT_EQ(CurrentWaitCancelFd(), -1);
    // A new component on the main thread, which has no cancel scope: it must end by its own 200 ms
    // time-out, so the earlier cancel reaches no other waits.
    TSimpleFTP after;
    PointAt(after, stall);
    after.SetConnectTimeout(200);
    EXPECT_FALSE(after.Connect());
    EXPECT_EQ(after.LastError(), ERROR_INTERNET_TIMEOUT);
}

TEST_F(SimpleFTPSession, RefusedConnectionsAreSilentOrRaiseTheirMessage) {
    FtpServer refuseLogin(Tree.Root(), ftptest::With([](auto& o) { o.Quirks = {"refuse-login"}; }));
    FtpServer refuseUser(Tree.Root(), ftptest::With([](auto& o) { o.Quirks = {"refuse-user"}; }));
    FtpServer stall(Tree.Root(), ftptest::With([](auto& o) { o.Quirks = {"stall"}; }));
    // Nothing listens on this port, so the connection itself is refused, unlike the two servers
    // that refuse at login.
    const int closed = testkit::UnusedPort();
    struct Case {
        const char* What;
        std::string Host;
        int Port;
        std::string Message;
    } const cases[] = {
        {"login refused", "127.0.0.1", refuseLogin.Port(), "Unable to connect to 127.0.0.1"},
        {"user refused", "127.0.0.1", refuseUser.Port(), "Bad user name: 'anonymous' connecting to 127.0.0.1"},
        {"closed port", "127.0.0.1", closed, "Unable to connect to 127.0.0.1"},
        {"unknown host", "no-such-host.invalid", 21, "Unable to resolve host name 'no-such-host.invalid'"},
        {"silent server", "127.0.0.1", stall.Port(), "Connection to 127.0.0.1 timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case runs twice: silent, where Connect just returns false, and raising, where it
        // throws EWinInetError with the case's message.
        for (bool silent : {true, false}) {
            TSimpleFTP ftp;
            ftp.HostName = c.Host;
            ftp.Port = c.Port;
            ftp.UserName = "anonymous";
            ftp.SetConnectTimeout(400);
            ftp.SilentExceptions = silent;
            int connected = 0;
            ftp.OnConnected = [&](TWinInetControl*) { ++connected; };
            if (silent) {
                EXPECT_FALSE(ftp.Connect());
            } else {
                try {
                    ftp.Connect();
                    ADD_FAILURE() << "no exception";
                } catch (const EWinInetError& e) {
                    EXPECT_EQ(e.Message(), c.Message);
                }
            }
            // Whichever way the failure was reported, the component ends fully closed and never
            // raised OnConnected.
            EXPECT_EQ(ftp.State(), wsNoConnection);
            EXPECT_EQ(ftp.InternetHandle(), nullptr) << "the session is closed after a failed login";
            EXPECT_EQ(ftp.ConnectHandle(), nullptr);
            EXPECT_EQ(connected, 0);
        }
    }
}

TEST_F(SimpleFTPSession, LoginHandlerChoosesTheAccountAndKeepsItsChoice) {
    FtpServer accounts(Tree.Root(), ftptest::With([](auto& o) { o.Users = {"alice:secret"}; }));
    TSimpleFTP ftp;
    PointAt(ftp, accounts);
    ftp.UserName = "alice";
    ftp.Password = "wrong";  // only the handler's password gets in
    int Logins = 0;
    // The server accepts only alice:secret, so the login succeeds only if the handler's values are
    // the ones sent.
    ftp.OnLogin = [&](TSimpleFTP* sender, std::string& user, std::string& password) {
        EXPECT_EQ(sender, &ftp);
        ++Logins;
        user = "alice";
        password = "secret";
    };
    ASSERT_TRUE(ftp.Connect()) << accounts.Log();
    // The handler's choice is written back into UserName and Password, not used just for this one
    // login.
    EXPECT_EQ(ftp.UserName, "alice");
    EXPECT_EQ(ftp.Password, "secret");
    EXPECT_EQ(Logins, 1);
}

TEST_F(SimpleFTPSession, FolderRememberedBeforeLoginIsEnteredAtEachLogin) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    int logins = 0, connected = 0, changes = 0;
    ftp.OnLogin = [&](TSimpleFTP*, std::string&, std::string&) { ++logins; };
    ftp.OnConnected = [&](TWinInetControl*) { ++connected; };
    ftp.OnDirectoryChange = [&](TSimpleFTP*) { ++changes; };

    // Before a login this only remembers the folder; it still reports success.
    EXPECT_TRUE(ftp.ChangeDir("/pub/"));
    ASSERT_TRUE(ftp.Connect());
    EXPECT_EQ(ftp.RemoteDir(), "/pub") << "the server was asked for the folder without its slash";
    EXPECT_EQ(ftp.SavedRemoteDir(), "/pub/") << "the folder is kept as given";

    // Connecting again makes no new connection but repeats the login steps.
    const HINTERNET handle = ftp.ConnectHandle();
    ftp.ChangeDir("/");
    EXPECT_EQ(ftp.RemoteDir(), "/");
    // Connect while already connected: the handle check below shows the connection is reused while
    // OnLogin and OnConnected fire again.
    ASSERT_TRUE(ftp.Connect());
    EXPECT_EQ(ftp.ConnectHandle(), handle);
    EXPECT_EQ(logins, 2);
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(ftp.RemoteDir(), "/");
    // The count is exact, so any OnDirectoryChange added to or dropped from the folder steps above
    // fails here.
    EXPECT_EQ(changes, 3);

    // After a logout the last folder is entered again at the next login.
    ftp.ChangeDir("/empty");
    EXPECT_TRUE(ftp.Disconnect());
    // The logout keeps the remembered folder, and the next login enters it again.
    EXPECT_EQ(ftp.RemoteDir(), "/empty");
    ASSERT_TRUE(ftp.Connect());
    EXPECT_EQ(ftp.RemoteDir(), "/empty");
}

TEST_F(SimpleFTPSession, RefusedFolderChangeKeepsTheFolder) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect());
    ASSERT_TRUE(ftp.ChangeDir("/pub"));
    // With the default settings a refused folder only returns false, and both the remembered and
    // the reported folder stay at /pub.
    EXPECT_FALSE(ftp.ChangeDir("/missing"));
    EXPECT_EQ(ftp.SavedRemoteDir(), "/pub");
    EXPECT_EQ(ftp.RemoteDir(), "/pub");
    EXPECT_EQ(ftp.State(), wsConnected) << "a refused folder keeps the connection";

    ftp.SilentExceptions = false;
    try {
        // The error message quotes the path as it was given, trailing slash included.
        ftp.ChangeDir("/missing/");
        ADD_FAILURE() << "no exception";
    } catch (const ESimpleFTPError& e) {
        EXPECT_EQ(e.Message(), "Couldn't change to directory /missing/");
    }
    EXPECT_EQ(ftp.RemoteDir(), "/pub");
}

TEST_F(SimpleFTPSession, UnknownFileSystemNeverRaisesOnAFolderChange) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ftp.SetFileSystemType(ftUnknown);
    ftp.SilentExceptions = false;
    ASSERT_TRUE(ftp.Connect());
    // With ftUnknown the refused change returns false even though SilentExceptions is off.
    EXPECT_FALSE(ftp.ChangeDir("/missing"));
}

TEST_F(SimpleFTPSession, FileSystemTypeIsFixedWhileConnected) {
    const FtpServer& server = SharedServer();
    TSimpleFTP ftp;
    PointAt(ftp, server);
    ASSERT_TRUE(ftp.Connect());
    // While connected the change is ignored without a word in silent mode; the type stays as it
    // was set at login.
    ftp.SetFileSystemType(ftUnknown);
    EXPECT_EQ(ftp.FileSystemType(), ftUnix);
    ftp.SilentExceptions = false;
    try {
        ftp.SetFileSystemType(ftUnknown);
        ADD_FAILURE() << "no exception";
    } catch (const ESimpleFTPError& e) {
        EXPECT_EQ(e.Message(), "Cannot change file system type when connected");
    }
    EXPECT_EQ(ftp.FileSystemType(), ftUnix);
    // Once logged out the same call takes effect.
    ftp.Disconnect();
    ftp.SetFileSystemType(ftUnknown);
    EXPECT_EQ(ftp.FileSystemType(), ftUnknown);
}

// A destructor may run while the owner is half gone (a Qt window closing): it must
// log out without calling back into anything.
TEST_F(SimpleFTPSession, DestructionLogsOutQuietly) {
    // LogSessions makes the server log QUIT and the end of a session, which the checks after the
    // block wait for.
    FtpServer server(Tree.Root(), ftptest::With([](auto& o) { o.LogSessions = true; }));
    int hooks = 0, events = 0, widgetChanges = 0;
    TProgressBar minor;
    TLabel minorLabel;
    TStatusBar status;
    status.SetSimplePanel(true);
    {
        TSimpleFTP ftp;
        PointAt(ftp, server);
        ftp.LocalDir = "c:\\temp\\x";
        ftp.QuickProgress = true;
        ftp.QuickProgressMinor = &minor;
        ftp.QuickLabelMinor = &minorLabel;
        ftp.QuickStatus = &status;
        ftp.OnStateChange = [&](TWinInetControl*, TWinInetState) { ++events; };
        ftp.OnDisconnected = [&](TWinInetControl*) { ++events; };
        ftp.OnTransferProgress = [&](TSimpleFTP*, const TFTPProgressInfo&) { ++events; };
        minor.OnChange = [&](TProgressBar&) { ++widgetChanges; };
        minorLabel.OnChange = [&](TLabel&) { ++widgetChanges; };
        status.OnChange = [&](TStatusBar&) { ++widgetChanges; };
        ftptest::MessageHook hook([&] { ++hooks; });
        ASSERT_TRUE(ftp.Connect()) << server.Log();
        ftp.ChangeDir("/pub");
        // A real transfer first proves that the hook, the events and all three widgets are wired
        // up and counting, so the zero counts after the block mean something.
        ASSERT_TRUE(ftp.GetFile("a.zip"));  // from now on every count reaches the event and widgets
        ASSERT_GT(hooks, 0);
        ASSERT_GT(events, 0);
        ASSERT_GT(widgetChanges, 0);
        // Reset just before the block ends, so anything counted from here on comes from the
        // objects being destroyed.
        hooks = events = widgetChanges = 0;
    }
    EXPECT_EQ(hooks, 0) << "no message processing inside the destructor";
    EXPECT_EQ(events, 0);
    EXPECT_EQ(widgetChanges, 0);
    // The server logs asynchronously, hence the wait; finding QUIT shows that the destructor still
    // logged out properly.
    EXPECT_TRUE(server.WaitForLog("QUIT received")) << server.Log();
    EXPECT_TRUE(server.WaitForLog("session closed")) << server.Log();
}

}  // namespace
}  // namespace vrln
