// Downloads through the Internet library from real servers, in every data connection
// mode, and what is left on disk when they fail.
#include "boundary_fixture.h"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <random>
#include <sys/stat.h>

namespace vrln::boundary {
namespace {

namespace fs = std::filesystem;
using testkit::Exists;
using testkit::FtpServer;
using testkit::PyFtpdOptions;
using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

// 3 × 1,048,576 + 17 = 3,145,745 bytes. The number is odd, so it is not a multiple of any power of
// two above 1.
constexpr size_t kBigSize = 3 * 1024 * 1024 + 17;

std::string RandomBytes(size_t size) {
    // The fixed seed makes the bytes identical on every run. Each 32-bit draw is cut down to its
    // low byte by the char cast.
    std::mt19937 generator(12345);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
}

// The function-local static is built once, on first use, and the same string both fills the server
// folder and checks the downloads.
const std::string& BigContent() {
    static const std::string content = RandomBytes(kBigSize);
    return content;
}

// Names in a local folder, to show that no temporary file is left behind.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    // Sorting makes the comparisons independent of the order in which the directory iterator
    // returns entries.
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The download tests' servers: one per mode for the whole suite.
SuiteServers DownloadServers;

// The text file has an empty line and ends with a newline, so the ASCII test can see whether any
// line end changes.
void FillDownloadRoot(const TempDir& root) {
    WriteFile(root / "empty.bin", "");
    WriteFile(root / "big.bin", BigContent());
    WriteFile(root / "lines.txt", "one\ntwo\n\nthree\n");
}

// A server with the download files (the suite's shared one when given, else one of
// its own, as a server that fails on purpose needs), a local folder and one logged-in
// connection.
class DownloadFixture {
public:
    // Without a shared server, FRemote is filled first and then given to StartServer, and FServer
    // points into FOwnServer. With one, the shared set supplies the server and FillDownloadRoot
    // prepares its folder.
    explicit DownloadFixture(const ServerCase& serverCase, SuiteServers* shared = nullptr) {
        if (shared) {
            FServer = &shared->For(serverCase, FillDownloadRoot);
        } else {
            FRemote = std::make_unique<TempDir>();
            FillDownloadRoot(*FRemote);
            FOwnServer = StartServer(serverCase, FRemote->Path());
            FServer = FOwnServer.get();
        }
        // The session uses the recorder's callback, but notices only arrive for calls that pass a
        // nonzero context such as Notes.Context().
        FSession = OpenSession(&Recorder::Callback);
        // 5000 keeps a hung exchange from blocking a test for long.
        SetTimeout(FSession.Get(), 5000);
        FConnection = Connect(FSession.Get(), FServer->Port(), serverCase.Passive, Notes.Context());
        // Notices from the login are dropped, so each test sees only those of its own calls.
        Notes.Notices.clear();
    }

    HINTERNET Connection() const { return FConnection.Get(); }
    std::string Local(const std::string& name) const { return FLocal / name; }
    const std::string& LocalFolder() const { return FLocal.Path(); }
    const FtpServer& Server() const { return *FServer; }

    // A context of 0 sends no notices to the recorder, as the second half of the counting test
    // checks.
    bool Get(const std::string& remote, const std::string& localName, bool failIfExists = false,
             DWORD flags = FTP_TRANSFER_TYPE_BINARY, DWORD_PTR context = 0) {
        return FtpGetFileA(FConnection.Get(), remote, Local(localName), failIfExists, INTERNET_FLAG_RELOAD, flags,
                           context);
    }

    // Notes is declared before the private members, so it is destroyed after them. The connection
    // and session close before the recorder, whose context the callbacks receive, goes away; the
    // server stops only after both handles are closed.
    Recorder Notes;

private:
    TempDir FLocal;
    std::unique_ptr<TempDir> FRemote;
    std::unique_ptr<FtpServer> FOwnServer;
    const FtpServer* FServer = nullptr;
    Handle FSession;
    Handle FConnection;
};

class DownloadTest : public testing::TestWithParam<ServerCase> {
protected:
    // The shared servers live for every parameter case of the suite and are stopped once, after
    // the last one.
    static void TearDownTestSuite() { DownloadServers.Clear(); }
};

TEST_P(DownloadTest, FetchesFilesWholeAndLeavesNothingElse) {
    DownloadFixture f(GetParam(), &DownloadServers);
    ASSERT_TRUE(f.Connection()) << GetLastError() << f.Server().Log();

    // Comparing with == and not EXPECT_EQ keeps a failure from printing two 3 MB strings.
    ASSERT_TRUE(f.Get("big.bin", "big.bin")) << GetLastError() << " " << LastResponse();
    EXPECT_TRUE(ReadFile(f.Local("big.bin")) == BigContent());
    ASSERT_TRUE(f.Get("/empty.bin", "empty.bin")) << GetLastError();
    EXPECT_EQ(ReadFile(f.Local("empty.bin")), "");
    // An existing file is replaced.
    WriteFile(f.Local("again.bin"), "older content");
    ASSERT_TRUE(f.Get("empty.bin", "again.bin"));
    EXPECT_EQ(ReadFile(f.Local("again.bin")), "");

    // A refused RETR fails with ERROR_INTERNET_EXTENDED_ERROR, and the server's reply, a 5xx code,
    // is still readable through LastResponse.
    EXPECT_FALSE(f.Get("missing.bin", "missing.bin"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(LastResponse().substr(0, 1), "5");
    // The connection is still good after a refusal.
    ASSERT_TRUE(f.Get("empty.bin", "after.bin"));

    // Only the four successful targets exist: the refused download created no missing.bin and no
    // temporary file.
    EXPECT_EQ(FolderNames(f.LocalFolder()),
              (std::vector<std::string>{"after.bin", "again.bin", "big.bin", "empty.bin"}));
}

TEST_P(DownloadTest, AsciiTransfersGiveLocalLineEnds) {
    DownloadFixture f(GetParam(), &DownloadServers);
    ASSERT_TRUE(f.Connection());
    // On this local system the line ends already are LF, so ASCII mode must give back the exact
    // bytes.
    ASSERT_TRUE(f.Get("lines.txt", "lines.txt", false, FTP_TRANSFER_TYPE_ASCII)) << GetLastError();
    EXPECT_EQ(ReadFile(f.Local("lines.txt")), "one\ntwo\n\nthree\n");
    // Binary again afterwards: the type follows each call.
    ASSERT_TRUE(f.Get("big.bin", "big.bin"));
    // A binary transfer after the ASCII one keeps the full size, so the ASCII type did not carry
    // over.
    EXPECT_EQ(fs::file_size(f.Local("big.bin")), kBigSize);
}

TEST_P(DownloadTest, ExistenceCheckThenDownloadOfTheSameFile) {
    DownloadFixture f(GetParam(), &DownloadServers);
    ASSERT_TRUE(f.Connection());
    WIN32_FIND_DATAA data{};
    Handle found(FtpFindFirstFileA(f.Connection(), "/big.bin", &data, 0, 0));
    ASSERT_TRUE(found) << GetLastError();
    // The size from the listing matches kBigSize exactly, 3,145,745.
    EXPECT_EQ(Size(data), kBigSize);
    EXPECT_EQ(Name(data), "big.bin");
    // The find handle stays open during the download.
    ASSERT_TRUE(f.Get("/big.bin", "big.bin"));
    EXPECT_EQ(fs::file_size(f.Local("big.bin")), kBigSize);
}

// The same tests run against both server programs in both data modes, and against servers started
// with the listed quirks.
std::vector<ServerCase> Modes() {
    std::vector<ServerCase> cases;
    cases.push_back(PyCase("pyftpdlibPassive", true));
    cases.push_back(PyCase("pyftpdlibActive", false));
    cases.push_back(VsCase("vsftpdPassive", true));
    cases.push_back(VsCase("vsftpdActive", false));
    cases.push_back(PyCase("pasvOnly", true, Quirks({"no-epsv"})));
    cases.push_back(PyCase("portOnly", false, Quirks({"no-eprt"})));
    cases.push_back(PyCase("multilineReplies", true, Quirks({"multiline"})));
    cases.push_back(PyCase("noSizeNoMlst", true, Quirks({"no-mlsd", "no-size"})));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Modes, DownloadTest, testing::ValuesIn(Modes()), CaseName);

// Every failure here comes from a local check. The recorder gets no notice, as the last line
// checks, even though a context is passed.
TEST(DownloadRefusals, LocalConditionsAreCheckedBeforeTheServerIsAsked) {
    DownloadFixture f(PyCase("pyftpdlib", true));
    ASSERT_TRUE(f.Connection());
    auto refuse = [&](const std::string& remote, const std::string& localName, bool failIfExists) {
        return f.Get(remote, localName, failIfExists, FTP_TRANSFER_TYPE_BINARY, f.Notes.Context());
    };
    WriteFile(f.Local("kept.bin"), "mine");

    EXPECT_FALSE(refuse("big.bin", "kept.bin", true));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    ::chmod(f.Local("kept.bin").c_str(), 0444);
    EXPECT_FALSE(refuse("big.bin", "kept.bin", false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadFile(f.Local("kept.bin")), "mine");

    fs::create_directory(f.Local("folder"));
    // A folder as the target is refused with the same error as a read-only file.
    EXPECT_FALSE(refuse("big.bin", "folder", false));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(refuse("big.bin", "no/such/folder/big.bin", false));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A remote name holding CR LF is refused with ERROR_INVALID_PARAMETER, and nothing reaches the
    // server.
    EXPECT_FALSE(refuse("big.bin\r\nDELE big.bin", "x.bin", false));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Only what the test made itself remains; no refused call left a file.
    EXPECT_EQ(FolderNames(f.LocalFolder()), (std::vector<std::string>{"folder", "kept.bin"}));
    EXPECT_TRUE(f.Notes.Notices.empty());
}

TEST(DownloadRefusals, WindowsPathsGoThroughTheDriveMapping) {
    // ScopedPrefix provides a local folder for drive C, and the backslashed path
    // c:\temp\vrln\lines.txt ends up under it.
    testkit::ScopedPrefix prefix;
    DownloadFixture f(PyCase("pyftpdlib", true));
    ASSERT_TRUE(f.Connection());
    fs::create_directories(prefix.DriveC() + "/temp/vrln");
    ASSERT_TRUE(
        FtpGetFileA(f.Connection(), "lines.txt", "c:\\temp\\vrln\\lines.txt", false, 0, FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(ReadFile(prefix.DriveC() + "/temp/vrln/lines.txt"), "one\ntwo\n\nthree\n");
}

struct BrokenCase {
    const char* Name;
    enum { Cut, EndedEarly, Stalled } Way;
    // In the endedEarlyAfterLookup case, the look-up gives the size, and the short transfer is
    // still noticed.
    bool LookUpFirst;  // the expected size comes from the existence check
    DWORD Expected;
};

class BrokenTransferTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTransferTest, LeavesNoPartialFileAndKeepsTheOlderOne) {
    PyFtpdOptions options;
    // The ternary sets one of the three server options to 200000, well below kBigSize, so the
    // failure comes partway through big.bin.
    const auto way = GetParam().Way;
    (way == BrokenCase::Cut       ? options.CutAfter
     : way == BrokenCase::Stalled ? options.StallAfter
                                  : options.ShortAfter) = 200000;
    DownloadFixture f(PyCase("broken", true, options));
    ASSERT_TRUE(f.Connection());
    DWORD timeout = 500;
    // The 500 set on the connection replaces the session's 5000, so the stalled case ends in
    // ERROR_INTERNET_TIMEOUT quickly.
    ASSERT_TRUE(InternetSetOptionA(f.Connection(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout));
    // An older copy sits in the target, so the test can show that a failed download leaves it
    // untouched.
    WriteFile(f.Local("big.bin"), "the copy of last week");
    if (GetParam().LookUpFirst) {
        // The data pointer is null; only the look-up itself matters, and the handle is closed when
        // found leaves the block.
        Handle found(FtpFindFirstFileA(f.Connection(), "big.bin", nullptr, 0, 0));
        ASSERT_TRUE(found);
    }
    EXPECT_FALSE(f.Get("big.bin", "big.bin"));
    EXPECT_EQ(GetLastError(), GetParam().Expected);
    EXPECT_EQ(ReadFile(f.Local("big.bin")), "the copy of last week");
    // A second failing download to a new name creates nothing, so the folder still holds only
    // big.bin.
    EXPECT_FALSE(f.Get("big.bin", "fresh.bin"));
    EXPECT_FALSE(Exists(f.Local("fresh.bin")));
    EXPECT_EQ(FolderNames(f.LocalFolder()), std::vector<std::string>{"big.bin"});
}

INSTANTIATE_TEST_SUITE_P(Ways, BrokenTransferTest,
                         testing::Values(BrokenCase{"connectionDropped", BrokenCase::Cut, false,
                                                    ERROR_INTERNET_CONNECTION_ABORTED},
                                         BrokenCase{"endedEarlyWithSuccess", BrokenCase::EndedEarly, false,
                                                    ERROR_INTERNET_CONNECTION_ABORTED},
                                         BrokenCase{"endedEarlyAfterLookup", BrokenCase::EndedEarly, true,
                                                    ERROR_INTERNET_CONNECTION_ABORTED},
                                         BrokenCase{"serverHangs", BrokenCase::Stalled, false, ERROR_INTERNET_TIMEOUT}),
                         [](const testing::TestParamInfo<BrokenCase>& Info) { return Info.param.Name; });

// Every notice comes from the connection handle and is either a sent command or received bytes.
// The sent sizes include 14, the length of "RETR big.bin\r\n".
TEST(DownloadNotifications, EachCommandAndEveryReceivedByteIsCounted) {
    DownloadFixture f(PyCase("pyftpdlib", true));
    ASSERT_TRUE(f.Connection());
    ASSERT_TRUE(f.Get("big.bin", "big.bin", false, FTP_TRANSFER_TYPE_BINARY, f.Notes.Context()));

    std::vector<DWORD> sent;
    std::uint64_t received = 0;
    for (const auto& n : f.Notes.Notices) {
        EXPECT_EQ(n.Source, f.Connection());
        if (n.Status == INTERNET_STATUS_REQUEST_SENT) sent.push_back(n.Count);
        else if (n.Status == INTERNET_STATUS_RESPONSE_RECEIVED) received += n.Count;
        else ADD_FAILURE() << "unexpected status " << n.Status;
    }
    EXPECT_NE(std::find(sent.begin(), sent.end(), std::string("RETR big.bin\r\n").size()), sent.end());
    // Data blocks plus a few short replies.
    EXPECT_GE(received, kBigSize + 20);
    EXPECT_LT(received, kBigSize + 1000);

    f.Notes.Notices.clear();
    ASSERT_TRUE(f.Get("big.bin", "quiet.bin", false, FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_TRUE(f.Notes.Notices.empty());
}

// Closing the connection from inside a notification cancels the transfer. Setting connection to
// null makes sure it is closed only once. Afterwards the handle is no longer valid for other
// calls.
TEST(DownloadNotifications, ClosingTheConnectionFromANotificationCancelsTheDownload) {
    DownloadFixture f(PyCase("pyftpdlib", true));
    ASSERT_TRUE(f.Connection());
    std::uint64_t seen = 0;
    HINTERNET connection = f.Connection();
    f.Notes.OnNotice = [&](const Notice& n) {
        if (n.Status == INTERNET_STATUS_RESPONSE_RECEIVED && (seen += n.Count) > 100000 && connection) {
            EXPECT_TRUE(InternetCloseHandle(connection));
            connection = nullptr;
        }
    };
    EXPECT_FALSE(f.Get("big.bin", "big.bin", false, FTP_TRANSFER_TYPE_BINARY, f.Notes.Context()));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_TRUE(FolderNames(f.LocalFolder()).empty());
    EXPECT_FALSE(FtpSetCurrentDirectoryA(f.Connection(), "/"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The exception passes through FtpGetFileA to the caller, and the half-written target is removed.
TEST(DownloadNotifications, AnExceptionFromANotificationLeavesNoFileBehind) {
    DownloadFixture f(PyCase("pyftpdlib", true));
    ASSERT_TRUE(f.Connection());
    std::uint64_t seen = 0;
    f.Notes.OnNotice = [&](const Notice& n) {
        if (n.Status == INTERNET_STATUS_RESPONSE_RECEIVED && (seen += n.Count) > 100000)
            throw std::runtime_error("stop");
    };
    EXPECT_THROW(f.Get("big.bin", "big.bin", false, FTP_TRANSFER_TYPE_BINARY, f.Notes.Context()), std::runtime_error);
    EXPECT_TRUE(FolderNames(f.LocalFolder()).empty());
    // The exchange was left half done, so the connection is not used again.
    f.Notes.OnNotice = nullptr;
    // After that, the connection refuses further work with ERROR_INTERNET_CONNECTION_ABORTED.
    EXPECT_FALSE(f.Get("empty.bin", "empty.bin"));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
}

TEST(DownloadNotifications, AnotherCallFromANotificationIsRefused) {
    DownloadFixture f(PyCase("pyftpdlib", true));
    ASSERT_TRUE(f.Connection());
    bool tried = false;
    // Only the first notice tries a nested call. The call is refused with
    // ERROR_FTP_TRANSFER_IN_PROGRESS, and the running download still completes intact.
    f.Notes.OnNotice = [&](const Notice&) {
        if (tried) return;
        tried = true;
        EXPECT_FALSE(FtpSetCurrentDirectoryA(f.Connection(), "/"));
        EXPECT_EQ(GetLastError(), ERROR_FTP_TRANSFER_IN_PROGRESS);
    };
    ASSERT_TRUE(f.Get("big.bin", "big.bin", false, FTP_TRANSFER_TYPE_BINARY, f.Notes.Context()));
    EXPECT_TRUE(tried);
    EXPECT_TRUE(ReadFile(f.Local("big.bin")) == BigContent());
}

}  // namespace
}  // namespace vrln::boundary

namespace vrln::boundary {
namespace {

// The server listens on the IPv6 loopback address only. Each mode gets its own connection and its
// own target name, so the second download cannot pass by reusing the first file.
TEST(Ipv6, LoginListAndDownloadInBothModes) {
    testkit::TempDir remote, local;
    testkit::WriteFile(remote / "a.zip", "abc");
    testkit::PyFtpdOptions options;
    options.ListenAddress = "::1";
    testkit::FtpServer server(remote.Path(), options);
    Handle session = OpenSession();
    for (bool passive : {true, false}) {
        // The connection logs in anonymously with an empty password to host "::1", the same
        // address the server listens on.
        Handle connection = Connect(session.Get(), server.Port(), passive, 0, "anonymous", "", "::1");
        ASSERT_TRUE(connection) << GetLastError() << server.Log();
        EXPECT_EQ(Names(FindAll(connection.Get(), "*.zip")), std::vector<std::string>{"a.zip"});
        std::string target = local / (passive ? "passive.zip" : "active.zip");
        ASSERT_TRUE(FtpGetFileA(connection.Get(), "a.zip", target, false, 0, FTP_TRANSFER_TYPE_BINARY, 0))
            << GetLastError() << " " << LastResponse();
        EXPECT_EQ(testkit::ReadFile(target), "abc");
    }
}

}  // namespace
}  // namespace vrln::boundary
