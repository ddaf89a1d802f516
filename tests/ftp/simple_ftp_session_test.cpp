// Login, logout, refused connections and the remote folder, against real servers.
#include <gtest/gtest.h>

#include <vector>

#include "platform/controls.h"
#include "simple_ftp_fixture.h"

namespace vrln {
namespace {

using ftptest::PointAt;
using testkit::FtpServer;

class SimpleFTPSession : public ftptest::SharedServerSuite {
protected:
    ftptest::ServedTree Tree;
};

TEST_F(SimpleFTPSession, LoginWalksTheStatesAndLogoutEndsThem) {
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.Banner = "Welcome to the picture store"; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    std::vector<TWinInetState> States;
    int Connected = 0, Disconnected = 0;
    Ftp.OnStateChange = [&](TWinInetControl*, TWinInetState S) { States.push_back(S); };
    Ftp.OnConnected = [&](TWinInetControl* Sender) {
        EXPECT_EQ(Sender, &Ftp);
        ++Connected;
    };
    Ftp.OnDisconnected = [&](TWinInetControl*) { ++Disconnected; };

    ASSERT_TRUE(Ftp.Connect()) << Server.Log();
    EXPECT_EQ(Ftp.State(), wsConnected);
    EXPECT_NE(Ftp.ConnectHandle(), nullptr);
    EXPECT_EQ(Connected, 1);
    EXPECT_NE(Ftp.WelcomeMessage().find("230"), std::string::npos) << Ftp.WelcomeMessage();
    const std::vector<TWinInetState> Login = {wsResolvingName, wsNameResolved, wsConnecting, wsConnected};
    EXPECT_EQ(States, Login);

    EXPECT_TRUE(Ftp.Disconnect());
    EXPECT_EQ(Ftp.State(), wsNoConnection);
    EXPECT_EQ(Ftp.ConnectHandle(), nullptr);
    EXPECT_EQ(Ftp.InternetHandle(), nullptr);
    EXPECT_EQ(States.back(), wsNoConnection);
    // Closing the connection already reported it closed, so the session's own close
    // finds nothing left to change and stays quiet.
    EXPECT_EQ(Disconnected, 0);
}

TEST_F(SimpleFTPSession, RefusedConnectionsAreSilentOrRaiseTheirMessage) {
    FtpServer RefuseLogin(Tree.Root(), ftptest::With([](auto& O) { O.Quirks = {"refuse-login"}; }));
    FtpServer RefuseUser(Tree.Root(), ftptest::With([](auto& O) { O.Quirks = {"refuse-user"}; }));
    FtpServer Stall(Tree.Root(), ftptest::With([](auto& O) { O.Quirks = {"stall"}; }));
    const int Closed = testkit::UnusedPort();
    struct Case {
        const char* What;
        std::string Host;
        int Port;
        std::string Message;
    } const Cases[] = {
        {"login refused", "127.0.0.1", RefuseLogin.Port(), "Unable to connect to 127.0.0.1"},
        {"user refused", "127.0.0.1", RefuseUser.Port(), "Bad user name: 'anonymous' connecting to 127.0.0.1"},
        {"closed port", "127.0.0.1", Closed, "Unable to connect to 127.0.0.1"},
        {"unknown host", "no-such-host.invalid", 21, "Unable to resolve host name 'no-such-host.invalid'"},
        {"silent server", "127.0.0.1", Stall.Port(), "Connection to 127.0.0.1 timed out"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.What);
        for (bool Silent : {true, false}) {
            TSimpleFTP Ftp;
            Ftp.HostName = C.Host;
            Ftp.Port = C.Port;
            Ftp.UserName = "anonymous";
            Ftp.SetConnectTimeout(400);
            Ftp.SilentExceptions = Silent;
            int Connected = 0;
            Ftp.OnConnected = [&](TWinInetControl*) { ++Connected; };
            if (Silent) {
                EXPECT_FALSE(Ftp.Connect());
            } else {
                try {
                    Ftp.Connect();
                    ADD_FAILURE() << "no exception";
                } catch (const EWinInetError& E) {
                    EXPECT_EQ(E.Message(), C.Message);
                }
            }
            EXPECT_EQ(Ftp.State(), wsNoConnection);
            EXPECT_EQ(Ftp.InternetHandle(), nullptr) << "the session is closed after a failed login";
            EXPECT_EQ(Ftp.ConnectHandle(), nullptr);
            EXPECT_EQ(Connected, 0);
        }
    }
}

TEST_F(SimpleFTPSession, LoginHandlerChoosesTheAccountAndKeepsItsChoice) {
    FtpServer Accounts(Tree.Root(), ftptest::With([](auto& O) { O.Users = {"alice:secret"}; }));
    TSimpleFTP Ftp;
    PointAt(Ftp, Accounts);
    Ftp.UserName = "alice";
    Ftp.Password = "wrong";  // only the handler's password gets in
    int Logins = 0;
    Ftp.OnLogin = [&](TSimpleFTP* Sender, std::string& User, std::string& Password) {
        EXPECT_EQ(Sender, &Ftp);
        ++Logins;
        User = "alice";
        Password = "secret";
    };
    ASSERT_TRUE(Ftp.Connect()) << Accounts.Log();
    EXPECT_EQ(Ftp.UserName, "alice");
    EXPECT_EQ(Ftp.Password, "secret");
    EXPECT_EQ(Logins, 1);
}

TEST_F(SimpleFTPSession, FolderRememberedBeforeLoginIsEnteredAtEachLogin) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    int Logins = 0, Connected = 0, Changes = 0;
    Ftp.OnLogin = [&](TSimpleFTP*, std::string&, std::string&) { ++Logins; };
    Ftp.OnConnected = [&](TWinInetControl*) { ++Connected; };
    Ftp.OnDirectoryChange = [&](TSimpleFTP*) { ++Changes; };

    EXPECT_TRUE(Ftp.ChangeDir("/pub/"));
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_EQ(Ftp.RemoteDir(), "/pub") << "the server was asked for the folder without its slash";
    EXPECT_EQ(Ftp.SavedRemoteDir(), "/pub/") << "the folder is kept as given";

    // Connecting again makes no new connection but repeats the login steps.
    const HINTERNET Handle = Ftp.ConnectHandle();
    Ftp.ChangeDir("/");
    EXPECT_EQ(Ftp.RemoteDir(), "/");
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_EQ(Ftp.ConnectHandle(), Handle);
    EXPECT_EQ(Logins, 2);
    EXPECT_EQ(Connected, 2);
    EXPECT_EQ(Ftp.RemoteDir(), "/");
    EXPECT_EQ(Changes, 3);

    // After a logout the last folder is entered again at the next login.
    Ftp.ChangeDir("/empty");
    EXPECT_TRUE(Ftp.Disconnect());
    EXPECT_EQ(Ftp.RemoteDir(), "/empty");
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_EQ(Ftp.RemoteDir(), "/empty");
}

TEST_F(SimpleFTPSession, RefusedFolderChangeKeepsTheFolder) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect());
    ASSERT_TRUE(Ftp.ChangeDir("/pub"));
    EXPECT_FALSE(Ftp.ChangeDir("/missing"));
    EXPECT_EQ(Ftp.SavedRemoteDir(), "/pub");
    EXPECT_EQ(Ftp.RemoteDir(), "/pub");
    EXPECT_EQ(Ftp.State(), wsConnected) << "a refused folder keeps the connection";

    Ftp.SilentExceptions = false;
    try {
        Ftp.ChangeDir("/missing/");
        ADD_FAILURE() << "no exception";
    } catch (const ESimpleFTPError& E) {
        EXPECT_EQ(E.Message(), "Couldn't change to directory /missing/");
    }
    EXPECT_EQ(Ftp.RemoteDir(), "/pub");
}

TEST_F(SimpleFTPSession, UnknownFileSystemNeverRaisesOnAFolderChange) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    Ftp.SetFileSystemType(ftUnknown);
    Ftp.SilentExceptions = false;
    ASSERT_TRUE(Ftp.Connect());
    EXPECT_FALSE(Ftp.ChangeDir("/missing"));
}

TEST_F(SimpleFTPSession, FileSystemTypeIsFixedWhileConnected) {
    const FtpServer& Server = SharedServer();
    TSimpleFTP Ftp;
    PointAt(Ftp, Server);
    ASSERT_TRUE(Ftp.Connect());
    Ftp.SetFileSystemType(ftUnknown);
    EXPECT_EQ(Ftp.FileSystemType(), ftUnix);
    Ftp.SilentExceptions = false;
    try {
        Ftp.SetFileSystemType(ftUnknown);
        ADD_FAILURE() << "no exception";
    } catch (const ESimpleFTPError& E) {
        EXPECT_EQ(E.Message(), "Cannot change file system type when connected");
    }
    EXPECT_EQ(Ftp.FileSystemType(), ftUnix);
    Ftp.Disconnect();
    Ftp.SetFileSystemType(ftUnknown);
    EXPECT_EQ(Ftp.FileSystemType(), ftUnknown);
}

// A destructor may run while the owner is half gone (a Qt window closing): it must
// log out without calling back into anything.
TEST_F(SimpleFTPSession, DestructionLogsOutQuietly) {
    FtpServer Server(Tree.Root(), ftptest::With([](auto& O) { O.LogSessions = true; }));
    int Hooks = 0, Events = 0, WidgetChanges = 0;
    TProgressBar Minor;
    TLabel MinorLabel;
    TStatusBar Status;
    Status.SetSimplePanel(true);
    {
        TSimpleFTP Ftp;
        PointAt(Ftp, Server);
        Ftp.LocalDir = "c:\\temp\\x";
        Ftp.QuickProgress = true;
        Ftp.QuickProgressMinor = &Minor;
        Ftp.QuickLabelMinor = &MinorLabel;
        Ftp.QuickStatus = &Status;
        Ftp.OnStateChange = [&](TWinInetControl*, TWinInetState) { ++Events; };
        Ftp.OnDisconnected = [&](TWinInetControl*) { ++Events; };
        Ftp.OnTransferProgress = [&](TSimpleFTP*, const TFTPProgressInfo&) { ++Events; };
        Minor.OnChange = [&](TProgressBar&) { ++WidgetChanges; };
        MinorLabel.OnChange = [&](TLabel&) { ++WidgetChanges; };
        Status.OnChange = [&](TStatusBar&) { ++WidgetChanges; };
        ftptest::MessageHook Hook([&] { ++Hooks; });
        ASSERT_TRUE(Ftp.Connect()) << Server.Log();
        Ftp.ChangeDir("/pub");
        ASSERT_TRUE(Ftp.GetFile("a.zip"));  // from now on every count reaches the event and widgets
        ASSERT_GT(Hooks, 0);
        ASSERT_GT(Events, 0);
        ASSERT_GT(WidgetChanges, 0);
        Hooks = Events = WidgetChanges = 0;
    }
    EXPECT_EQ(Hooks, 0) << "no message processing inside the destructor";
    EXPECT_EQ(Events, 0);
    EXPECT_EQ(WidgetChanges, 0);
    EXPECT_TRUE(Server.WaitForLog("QUIT received")) << Server.Log();
    EXPECT_TRUE(Server.WaitForLog("session closed")) << Server.Log();
}

}  // namespace
}  // namespace vrln
