// Logging in, the server's replies, folders, options and handles of the Internet
// library, against real servers.
#include "boundary_fixture.h"

#include <algorithm>

namespace vrln::boundary {
namespace {

using testkit::FtpServer;
using testkit::PyFtpdOptions;
using testkit::TempDir;

testkit::PyFtpdOptions MultilineBanner() {
    PyFtpdOptions options;
    options.Banner = "Vorlena test server ready.\\nSecond line.";
    return options;
}

class LoginTest : public testing::TestWithParam<ServerCase> {};

TEST_P(LoginTest, AnonymousLoginKeepsTheWelcomeAndReportsEachStep) {
    TempDir root;
    auto server = StartServer(GetParam(), root.Path());
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    Handle connection = Connect(session.Get(), server->Port(), GetParam().Passive, recorder.Context());
    ASSERT_TRUE(connection) << GetLastError() << " " << server->Log();

    std::string welcome = LastResponse();
    EXPECT_NE(welcome.find(GetParam().Vsftpd ? "Vorlena vsftpd test server ready." : "Vorlena test server ready."),
              std::string::npos)
        << welcome;
    EXPECT_NE(welcome.find("230"), std::string::npos) << welcome;

    auto statuses = recorder.Statuses();
    ASSERT_GE(statuses.size(), 6u);
    EXPECT_EQ(statuses[0], INTERNET_STATUS_RESOLVING_NAME);
    EXPECT_EQ(recorder.Notices[0].Text, "127.0.0.1");
    EXPECT_EQ(statuses[1], INTERNET_STATUS_NAME_RESOLVED);
    EXPECT_EQ(statuses[2], INTERNET_STATUS_CONNECTING_TO_SERVER);
    EXPECT_EQ(statuses.back(), INTERNET_STATUS_CONNECTED_TO_SERVER);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), INTERNET_STATUS_CONNECTED_TO_SERVER), 1);
    // The greeting, then USER (and PASS) with their replies, all with byte counts.
    std::string wire;
    for (const auto& n : recorder.Notices) {
        if (n.Status == INTERNET_STATUS_REQUEST_SENT || n.Status == INTERNET_STATUS_RESPONSE_RECEIVED) {
            EXPECT_GT(n.Count, 0u);
        }
        if (n.Status == INTERNET_STATUS_REQUEST_SENT) wire += "S";
        if (n.Status == INTERNET_STATUS_RESPONSE_RECEIVED) wire += "R";
    }
    EXPECT_TRUE(wire == "RSR" || wire == "RSRSR") << wire;
    // "USER anonymous\r\n" is 16 bytes.
    auto sent = std::find_if(recorder.Notices.begin(), recorder.Notices.end(),
                             [](const Notice& n) { return n.Status == INTERNET_STATUS_REQUEST_SENT; });
    EXPECT_EQ(sent->Count, 16u);
    for (const auto& n : recorder.Notices) EXPECT_EQ(n.Source, recorder.Notices.back().Source);

    recorder.Notices.clear();
    ASSERT_TRUE(InternetCloseHandle(connection.Release()));
    // QUIT and its reply between closing and closed.
    EXPECT_EQ(recorder.Statuses(),
              (std::vector<DWORD>{INTERNET_STATUS_CLOSING_CONNECTION, INTERNET_STATUS_REQUEST_SENT,
                                  INTERNET_STATUS_RESPONSE_RECEIVED, INTERNET_STATUS_CONNECTION_CLOSED}));
}

std::vector<ServerCase> LoginServers() {
    std::vector<ServerCase> cases;
    cases.push_back(PyCase("pyftpdlib", true));
    cases.push_back(VsCase("vsftpd", true));
    cases.push_back(PyCase("loggedInAfterUser", true, Quirks({"user-230"})));
    cases.push_back(PyCase("multilineBanner", true, MultilineBanner()));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginTest, testing::ValuesIn(LoginServers()), CaseName);

struct FailureCase {
    const char* Name;
    DWORD Expected;
};

class LoginFailureTest : public testing::TestWithParam<FailureCase> {
protected:
    // Connects the way each case needs, with a short time-out.
    HINTERNET Attempt(HINTERNET session, DWORD_PTR context) {
        SetTimeout(session, 400);
        const std::string name = GetParam().Name;
        if (name == "unresolvedHost")
            return Connect(session, 21, true, context, "anonymous", "", "no-such-host.invalid").Release();
        if (name == "closedPort") return Connect(session, testkit::UnusedPort(), true, context).Release();
        if (name == "vsftpdNamedUser") {
            FServer = StartServer(VsCase("vsftpd", true), FRoot.Path());
            return Connect(session, FServer->Port(), true, context, "bob", "secret").Release();
        }
        auto options = Quirks({name == "userRefused"       ? "refuse-user"
                               : name == "passwordRefused" ? "refuse-login"
                                                           : "stall"});
        FServer = StartServer(PyCase(name, true, options), FRoot.Path());
        return Connect(session, FServer->Port(), true, context, "bob", "secret").Release();
    }

    TempDir FRoot;
    std::unique_ptr<FtpServer> FServer;
};

TEST_P(LoginFailureTest, FailsWithTheMatchingCodeAndNeverReportsConnected) {
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    SetLastError(0);
    Handle connection(Attempt(session.Get(), recorder.Context()));
    EXPECT_FALSE(connection);
    EXPECT_EQ(GetLastError(), GetParam().Expected);
    auto statuses = recorder.Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), INTERNET_STATUS_CONNECTED_TO_SERVER), 0);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), INTERNET_STATUS_RESOLVING_NAME);
}

INSTANTIATE_TEST_SUITE_P(Causes, LoginFailureTest,
                         testing::Values(FailureCase{"unresolvedHost", ERROR_INTERNET_NAME_NOT_RESOLVED},
                                         FailureCase{"closedPort", ERROR_INTERNET_CANNOT_CONNECT},
                                         FailureCase{"neverAnswers", ERROR_INTERNET_TIMEOUT},
                                         FailureCase{"userRefused", ERROR_INTERNET_INCORRECT_USER_NAME},
                                         FailureCase{"passwordRefused", ERROR_INTERNET_LOGIN_FAILURE},
                                         FailureCase{"vsftpdNamedUser", ERROR_INTERNET_INCORRECT_USER_NAME}),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.Name; });

TEST(LoginWithAccount, NamedUserWithRightPasswordLogsIn) {
    TempDir root;
    PyFtpdOptions options;
    options.Users = {"bob:secret"};
    FtpServer server(root.Path(), options);
    Handle session = OpenSession();
    EXPECT_TRUE(Connect(session.Get(), server.Port(), true, 0, "bob", "secret"));
    EXPECT_FALSE(Connect(session.Get(), server.Port(), true, 0, "bob", "wrong"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE);
    EXPECT_NE(LastResponse().find("530"), std::string::npos);
}

class FolderTest : public testing::TestWithParam<ServerCase> {};

TEST_P(FolderTest, ChangesToExistingFoldersAndRefusesOthers) {
    TempDir root;
    std::filesystem::create_directories(root / "pub/deep");
    auto server = StartServer(GetParam(), root.Path());
    Handle session = OpenSession();
    Handle connection = Connect(session.Get(), server->Port(), GetParam().Passive);
    ASSERT_TRUE(connection);

    auto current = [&] {
        char buffer[2049];
        DWORD length = 2048;
        EXPECT_TRUE(FtpGetCurrentDirectoryA(connection.Get(), buffer, length));
        return std::string(buffer, length);
    };
    EXPECT_EQ(current(), "/");
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection.Get(), "/pub"));
    EXPECT_EQ(current(), "/pub");
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection.Get(), "deep"));
    EXPECT_EQ(current(), "/pub/deep");

    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection.Get(), "/missing"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(LastResponse().substr(0, 3), "550");
    EXPECT_EQ(current(), "/pub/deep");
    // A line break would smuggle a second command to the server.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection.Get(), "/pub\r\nDELE x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(current(), "/pub/deep");
}

std::vector<ServerCase> FolderServers() {
    std::vector<ServerCase> cases;
    cases.push_back(PyCase("pyftpdlib", true));
    cases.push_back(VsCase("vsftpd", true));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Servers, FolderTest, testing::ValuesIn(FolderServers()), CaseName);

// Suites whose tests only need a well-behaved pyftpdlib (serving an empty "pub") share
// one for the suite.
class PlainServerSuite : public testing::Test {
protected:
    static void TearDownTestSuite() { FServers.Clear(); }
    static const FtpServer& Server() {
        return FServers.For(PyCase("pyftpdlib", true),
                            [](const TempDir& root) { std::filesystem::create_directories(root / "pub"); });
    }

private:
    static inline SuiteServers FServers;
};

class Buffers : public PlainServerSuite {};
class Options : public PlainServerSuite {};
class Handles : public PlainServerSuite {};

TEST_F(Buffers, TooSmallBufferGivesTheNeededLength) {
    const FtpServer& server = Server();
    Handle session = OpenSession();
    Handle connection = Connect(session.Get(), server.Port(), true);
    ASSERT_TRUE(connection);
    std::string reply = LastResponse();
    char small[4];
    DWORD length = sizeof small;
    DWORD error = 0;
    EXPECT_FALSE(InternetGetLastResponseInfoA(error, small, length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, reply.size() + 1);
    length = 1;
    EXPECT_FALSE(FtpGetCurrentDirectoryA(connection.Get(), small, length));
    EXPECT_EQ(length, 2u);  // "/" and its terminator
}

TEST_F(Options, SessionValuesAreKeptAndInheritedByConnections) {
    const FtpServer& server = Server();
    Handle session = OpenSession();
    DWORD value = 1234, retries = 7, length = 4;
    EXPECT_TRUE(InternetSetOptionA(session.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &value, 4));
    EXPECT_TRUE(InternetSetOptionA(session.Get(), INTERNET_OPTION_CONNECT_RETRIES, &retries, 4));
    EXPECT_FALSE(InternetSetOptionA(session.Get(), INTERNET_OPTION_CONNECT_RETRIES, &retries, 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(InternetSetOptionA(session.Get(), 99, &retries, 4));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);

    Handle connection = Connect(session.Get(), server.Port(), true);
    ASSERT_TRUE(connection);
    DWORD read = 0;
    EXPECT_TRUE(InternetQueryOptionA(connection.Get(), INTERNET_OPTION_CONNECT_TIMEOUT, &read, length));
    EXPECT_EQ(read, 1234u);
    EXPECT_TRUE(InternetQueryOptionA(session.Get(), INTERNET_OPTION_CONNECT_RETRIES, &read, length));
    EXPECT_EQ(read, 7u);
    EXPECT_EQ(length, 4u);
}

TEST_F(Handles, ClosedAndForeignHandlesAreRefused) {
    const FtpServer& server = Server();
    Handle session = OpenSession();
    Handle connection = Connect(session.Get(), server.Port(), true);
    ASSERT_TRUE(connection);
    HINTERNET stale = connection.Release();
    EXPECT_TRUE(InternetCloseHandle(stale));
    EXPECT_FALSE(InternetCloseHandle(stale));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FtpSetCurrentDirectoryA(stale, "/"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A session is no connection.
    EXPECT_FALSE(FtpSetCurrentDirectoryA(session.Get(), "/"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(InternetConnectA(nullptr, "127.0.0.1", 21, "", "", INTERNET_SERVICE_FTP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Handles, ClosingTheSessionClosesItsConnectionsWithQuit) {
    const FtpServer& server = Server();
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    HINTERNET connection = Connect(session.Get(), server.Port(), true, recorder.Context()).Release();
    ASSERT_TRUE(connection);
    recorder.Notices.clear();
    EXPECT_TRUE(InternetCloseHandle(session.Release()));
    EXPECT_EQ(recorder.Statuses().front(), INTERNET_STATUS_CLOSING_CONNECTION);
    EXPECT_EQ(recorder.Statuses().back(), INTERNET_STATUS_CONNECTION_CLOSED);
    EXPECT_FALSE(InternetCloseHandle(connection));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Handles, ContextZeroDeliversNothing) {
    const FtpServer& server = Server();
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    Handle connection = Connect(session.Get(), server.Port(), true, 0);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection.Get(), "/"));
    connection = Handle();
    EXPECT_TRUE(recorder.Notices.empty());
}

TEST_F(Handles, RemovedCallbackSilencesTheConnection) {
    const FtpServer& server = Server();
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    Handle connection = Connect(session.Get(), server.Port(), true, recorder.Context());
    ASSERT_TRUE(connection);
    recorder.Notices.clear();
    EXPECT_EQ(InternetSetStatusCallback(connection.Get(), nullptr), &Recorder::Callback);
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection.Get(), "/"));
    EXPECT_TRUE(recorder.Notices.empty());
    InternetSetStatusCallback(connection.Get(), &Recorder::Callback);
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection.Get(), "/"));
    EXPECT_EQ(recorder.Statuses(),
              (std::vector<DWORD>{INTERNET_STATUS_REQUEST_SENT, INTERNET_STATUS_RESPONSE_RECEIVED}));
    EXPECT_EQ(recorder.Notices[0].Count, std::string("CWD /\r\n").size());
}

TEST_F(Handles, FolderQueryAsksTheServerOnlyAfterAFolderChange) {
    const FtpServer& server = Server();
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    Handle connection = Connect(session.Get(), server.Port(), true, recorder.Context());
    ASSERT_TRUE(connection);
    auto current = [&] {
        char buffer[256];
        DWORD length = sizeof buffer;
        EXPECT_TRUE(FtpGetCurrentDirectoryA(connection.Get(), buffer, length));
        return std::string(buffer, length);
    };
    auto sent = [&] {
        return std::count_if(recorder.Notices.begin(), recorder.Notices.end(),
                             [](const Notice& n) { return n.Status == INTERNET_STATUS_REQUEST_SENT; });
    };
    recorder.Notices.clear();
    EXPECT_EQ(current(), "/");
    EXPECT_EQ(current(), "/");
    EXPECT_EQ(sent(), 1) << "the second query is answered without a PWD";
    EXPECT_TRUE(FtpSetCurrentDirectoryA(connection.Get(), "pub"));
    EXPECT_EQ(current(), "/pub");
    EXPECT_EQ(sent(), 3) << "a folder change makes the next query ask again";
    EXPECT_FALSE(FtpSetCurrentDirectoryA(connection.Get(), "missing"));
    EXPECT_EQ(current(), "/pub");
    EXPECT_EQ(sent(), 5);
}

TEST(ConnectedState, HangUpAlwaysSucceeds) {
    EXPECT_TRUE(InternetAutodialHangup(0));
    DWORD flags = 0xFFFF;
    bool connected = InternetGetConnectedState(&flags, 0);
    EXPECT_EQ(flags, connected ? INTERNET_CONNECTION_LAN : 0u);
}

}  // namespace
}  // namespace vrln::boundary
