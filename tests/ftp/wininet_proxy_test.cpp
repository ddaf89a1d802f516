// Access through an HTTP proxy: which proxy the texts and the environment name, the
// bypass rules, and whole sessions tunnelled through a real CONNECT proxy.
#include "boundary_fixture.h"

#include "ftp/ftp_proxy.h"

namespace vrln::boundary {
namespace {

using testkit::FtpServer;
using testkit::HttpProxy;
using testkit::ScopedEnv;
using testkit::TempDir;
using testkit::WriteFile;

struct ProxyTextCase {
    const char* Proxy;
    const char* Host;
    unsigned Port;
};

TEST(ProxyText, ServerOfEachForm) {
    const ProxyTextCase cases[] = {
        {"proxy:3128", "proxy", 3128},
        {"http://proxy.example:8080/", "proxy.example", 8080},
        {"HTTP://user:secret@proxy:8080", "proxy", 8080},
        {"http=http://web:1 ftp=http://files:2", "files", 2},
        {"ftp=files:2;http=web:1", "files", 2},
        {"[::1]:3128", "::1", 3128},
        {"plain", "plain", 80},
    };
    for (const auto& c : cases) {
        auto settings = ProxySettings::FromText(c.Proxy, "");
        ASSERT_TRUE(settings.Server) << c.Proxy;
        EXPECT_EQ(settings.Server->Host, c.Host) << c.Proxy;
        EXPECT_EQ(settings.Server->Port, c.Port) << c.Proxy;
    }
    EXPECT_FALSE(ProxySettings::FromText("", "").Server);
    for (const char* refused : {"socks5://proxy:1080", "https://proxy:443", "proxy:0", "proxy:99999"}) {
        try {
            ProxySettings::FromText(refused, "");
            ADD_FAILURE() << refused;
        } catch (const InternetFailure& e) {
            EXPECT_EQ(e.Code(), ERROR_INTERNET_INVALID_PROXY_REQUEST) << refused;
        }
    }
}

struct BypassCase {
    const char* List;
    const char* Host;
    bool Bypassed;
};

TEST(ProxyText, BypassRules) {
    const BypassCase cases[] = {
        {"*.example.com", "ftp.EXAMPLE.com", true},
        {"*.example.com", "example.com", false},
        {"<local>", "intranet", true},
        {"<local>", "ftp.example.com", false},
        {".example.com", "a.b.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "ftp.example.com", true},
        {"example.com", "badexample.com", false},
        {"127.0.0.1:21", "127.0.0.1", true},
        {"other; 10.*, 192.168.1.1", "10.1.2.3", true},
        {"other\r\nlast\r\n", "last", true},
        {"*", "anything", true},
        {"", "anything", false},
    };
    for (const auto& c : cases) {
        auto settings = ProxySettings::FromText("proxy:3128", c.List);
        EXPECT_EQ(!settings.For(c.Host), c.Bypassed) << c.List << " / " << c.Host;
    }
}

TEST(ProxyEnvironment, FtpProxyFirstThenAllProxyAndNoProxy) {
    ScopedEnv ftp("ftp_proxy", std::nullopt), ftpUpper("FTP_PROXY", std::nullopt);
    ScopedEnv all("all_proxy", "http://all:1"), allUpper("ALL_PROXY", std::nullopt);
    ScopedEnv none("no_proxy", "localhost,.lan"), noneUpper("NO_PROXY", std::nullopt);
    auto settings = ProxySettings::FromEnvironment();
    ASSERT_TRUE(settings.For("ftp.example.com"));
    EXPECT_EQ(settings.For("ftp.example.com")->Host, "all");
    EXPECT_FALSE(settings.For("box.lan"));
    EXPECT_FALSE(settings.For("localhost"));
    ScopedEnv upper("FTP_PROXY", "http://ftp:2");
    EXPECT_EQ(ProxySettings::FromEnvironment().For("x")->Host, "ftp");
}

// A served folder with one file, and a proxy in front of everything.
class ProxySessionTest : public testing::Test {
protected:
    ProxySessionTest() {
        WriteFile(FRoot / "a.zip", "zip bytes");
        FServer = std::make_unique<FtpServer>(FRoot.Path());
    }

    std::string ProxyAddress() const { return "http://127.0.0.1:" + std::to_string(FProxy.Port()); }
    std::string FtpTarget() const { return "127.0.0.1:" + std::to_string(FServer->Port()); }

    // Logs in, lists and downloads; true when all of it worked.
    bool RunSession(HINTERNET session, bool passive) {
        Handle connection = Connect(session, FServer->Port(), passive);
        if (!connection) return false;
        auto found = FindAll(connection.Get(), "*.zip");
        bool fetched = FtpGetFileA(connection.Get(), "a.zip", FLocal / "a.zip", false, 0, FTP_TRANSFER_TYPE_BINARY, 0);
        return found.size() == 1 && fetched && testkit::ReadFile(FLocal / "a.zip") == "zip bytes";
    }

    TempDir FRoot, FLocal;
    std::unique_ptr<FtpServer> FServer;
    HttpProxy FProxy;
};

TEST_F(ProxySessionTest, ProxyAccessTunnelsControlAndDataConnections) {
    for (bool passive : {true, false}) {
        Handle session(InternetOpenA("tests", INTERNET_OPEN_TYPE_PROXY, ProxyAddress(), "", 0));
        ASSERT_TRUE(session);
        size_t before = FProxy.Targets().size();
        EXPECT_TRUE(RunSession(session.Get(), passive)) << GetLastError();
        auto targets = FProxy.Targets();
        // The control connection, then one data connection for the listing and one
        // for the download: through a tunnel even when active mode was asked for.
        ASSERT_EQ(targets.size(), before + 3);
        EXPECT_EQ(targets[before], FtpTarget());
        for (size_t i = before + 1; i < targets.size(); ++i) {
            EXPECT_EQ(targets[i].rfind("127.0.0.1:", 0), 0u);
            EXPECT_NE(targets[i], FtpTarget());
        }
    }
}

TEST_F(ProxySessionTest, BypassedHostsAreReachedDirectly) {
    Handle session(InternetOpenA("tests", INTERNET_OPEN_TYPE_PROXY, ProxyAddress(), "localhost\r\n127.0.0.1\r\n", 0));
    ASSERT_TRUE(session);
    EXPECT_TRUE(RunSession(session.Get(), true));
    EXPECT_TRUE(FProxy.Targets().empty());
}

TEST_F(ProxySessionTest, PreconfiguredAccessFollowsTheEnvironment) {
    ScopedEnv ftp("ftp_proxy", ProxyAddress()), none("no_proxy", std::nullopt), noneUpper("NO_PROXY", std::nullopt);
    {
        Handle session(InternetOpenA("tests", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0));
        EXPECT_TRUE(RunSession(session.Get(), true));
        EXPECT_EQ(FProxy.Targets().size(), 3u);
    }
    ScopedEnv bypass("no_proxy", "127.0.0.1");
    Handle session(InternetOpenA("tests", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0));
    EXPECT_TRUE(RunSession(session.Get(), true));
    EXPECT_EQ(FProxy.Targets().size(), 3u);
    // Direct access never asks the environment.
    Handle direct(InternetOpenA("tests", INTERNET_OPEN_TYPE_DIRECT, "", "", 0));
    EXPECT_TRUE(RunSession(direct.Get(), true));
    EXPECT_EQ(FProxy.Targets().size(), 3u);
}

TEST_F(ProxySessionTest, ProxyThatCannotReachTheServerMeansCannotConnect) {
    Handle session(InternetOpenA("tests", INTERNET_OPEN_TYPE_PROXY, ProxyAddress(), "", 0));
    Handle connection = Connect(session.Get(), testkit::UnusedPort(), true);
    EXPECT_FALSE(connection);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
    EXPECT_EQ(FProxy.Targets().size(), 1u);
}

TEST(ProxyOpen, ProxyAccessWithoutAProxyIsRefused) {
    EXPECT_FALSE(InternetOpenA("tests", INTERNET_OPEN_TYPE_PROXY, "", "", 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(InternetOpenA("tests", 2, "", "", 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace vrln::boundary
