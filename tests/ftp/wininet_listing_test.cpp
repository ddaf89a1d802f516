// Searches through the Internet library: folder listings in MLSD and LIST forms, the
// mask, single-file look-ups, and listings that servers shape in odd ways.
#include "boundary_fixture.h"

#include "ftp/ftp_listing.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>

namespace vrln::boundary {
namespace {

namespace fs = std::filesystem;
using testkit::FtpServer;
using testkit::PyFtpdOptions;
using testkit::TempDir;
using testkit::WriteFile;

// Both the access and the modification time are set, to whole seconds with no nanoseconds.
// AT_FDCWD resolves relative paths from the working directory.
void SetModified(const std::string& Path, std::int64_t seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0);
}

// The set drops order and duplicates, so the tests also check the record count to catch repeats.
std::set<std::string> NameSet(const std::vector<WIN32_FIND_DATAA>& records) {
    auto names = Names(records);
    return {names.begin(), names.end()};
}

// Returns the first record with that name, or null. The pointer stays valid only while records is
// alive and unchanged.
const WIN32_FIND_DATAA* Entry(const std::vector<WIN32_FIND_DATAA>& records, const std::string& name) {
    for (const auto& r : records)
        if (boundary::Name(r) == name) return &r;
    return nullptr;
}

struct FolderCase {
    ServerCase Server;
    bool FactListing;   // MLSD: exact times; LIST: old files carry their date only
    bool ExactLookups;  // MLST or MDTM give seconds for single files
};

// Lets the test framework print a case by its server name.
std::ostream& operator<<(std::ostream& out, const FolderCase& folderCase) { return out << folderCase.Server.Name; }

class FolderListingTest : public testing::TestWithParam<FolderCase> {
protected:
    // One server per form for the whole suite: the tests only read the folder.
    static void TearDownTestSuite() { Servers.Clear(); }

    // The root holds two zips with set times, a text file that the mask skips, a folder whose name
    // matches the mask, and a subfolder with one 5-byte zip.
    void SetUp() override {
        FServer = &Servers.For(GetParam().Server, [](const TempDir& root) {
            WriteFile(root / "a.zip", std::string(1000, 'a'));
            WriteFile(root / "b.zip", "");
            WriteFile(root / "notes.txt", "n");
            fs::create_directories(root / "sub.zip");  // a folder that the mask catches too
            WriteFile(root / "pub/inner.zip", "12345");
            SetModified(root / "a.zip", kRecent);
            SetModified(root / "b.zip", kOld);
        });
        FSession = OpenSession();
        FConnection = Connect(FSession.Get(), FServer->Port(), GetParam().Server.Passive);
        ASSERT_TRUE(FConnection) << GetLastError();
    }

    // A recent file shows its time in LIST, an old one its year.
    static std::int64_t RecentTime() {
        // Flooring to whole minutes makes kRecent survive LIST's minute precision unchanged. Going
        // back 3 × 86400 = 259200 seconds keeps the file recent.
        auto now = std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now());
        return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - 3 * 86400;
    }

    static constexpr std::int64_t kOld = 1557126489;  // 2019-05-06 07:08:09 UTC
    // An inline static is computed once, so SetUp and the assertions use the same value.
    static inline const std::int64_t kRecent = RecentTime();
    static inline SuiteServers Servers;
    const FtpServer* FServer = nullptr;
    Handle FSession;
    Handle FConnection;
};

TEST_P(FolderListingTest, MaskSelectsFilesAndFoldersWithTheirFacts) {
    auto zips = FindAll(FConnection.Get(), "*.zip");
    // notes.txt is left out by the mask, while the folder sub.zip is kept.
    EXPECT_EQ(NameSet(zips), (std::set<std::string>{"a.zip", "b.zip", "sub.zip"}));
    EXPECT_EQ(zips.size(), 3u);

    const auto* a = Entry(zips, "a.zip");
    ASSERT_TRUE(a);
    EXPECT_EQ(Size(*a), 1000u);
    EXPECT_FALSE(IsFolder(*a));
    EXPECT_EQ(WriteTime(*a), FileTimeOfUnix(kRecent));
    const auto* b = Entry(zips, "b.zip");
    ASSERT_TRUE(b);
    EXPECT_EQ(Size(*b), 0u);
    // In LIST form an old file shows only its date. For kOld, kOld % 86400 is 25689, so the
    // expected time is 1557100800, that day's midnight.
    EXPECT_EQ(WriteTime(*b), FileTimeOfUnix(GetParam().FactListing ? kOld : kOld - kOld % 86400));
    const auto* sub = Entry(zips, "sub.zip");
    ASSERT_TRUE(sub);
    EXPECT_TRUE(IsFolder(*sub));
}

TEST_P(FolderListingTest, EverythingButTheFolderItselfAndItsParent) {
    auto all = FindAll(FConnection.Get(), "");
    EXPECT_EQ(NameSet(all), (std::set<std::string>{"a.zip", "b.zip", "notes.txt", "pub", "sub.zip"}));
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(NameSet(FindAll(FConnection.Get(), "/pub/*")), std::set<std::string>{"inner.zip"});
    EXPECT_EQ(NameSet(FindAll(FConnection.Get(), "/pub/")), std::set<std::string>{"inner.zip"});
    ASSERT_TRUE(FtpSetCurrentDirectoryA(FConnection.Get(), "pub"));
    EXPECT_EQ(NameSet(FindAll(FConnection.Get(), "*.zip")), std::set<std::string>{"inner.zip"});
}

TEST_P(FolderListingTest, NothingMatchingIsNoHandleAndNoMoreFiles) {
    for (const char* search : {"*.rar", "missing.zip", "/pub/missing.zip"}) {
        // Clearing the error first makes sure that ERROR_NO_MORE_FILES comes from this call and
        // not an earlier one.
        SetLastError(0);
        WIN32_FIND_DATAA data{};
        EXPECT_FALSE(FtpFindFirstFileA(FConnection.Get(), search, &data, 0, 0)) << search;
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES) << search;
    }
    // The connection goes on working.
    EXPECT_EQ(FindAll(FConnection.Get(), "*.txt").size(), 1u);
}

TEST_P(FolderListingTest, SingleNamesAreLookedUp) {
    auto a = FindAll(FConnection.Get(), "a.zip");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(Name(a[0]), "a.zip");
    EXPECT_EQ(Size(a[0]), 1000u);
    // A single name's time is exact in every form, because kRecent is minute-aligned.
    EXPECT_EQ(WriteTime(a[0]), FileTimeOfUnix(kRecent));
    auto inner = FindAll(FConnection.Get(), "/pub/inner.zip");
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(Name(inner[0]), "inner.zip");
    EXPECT_EQ(Size(inner[0]), 5u);
    auto b = FindAll(FConnection.Get(), "b.zip");
    ASSERT_EQ(b.size(), 1u);
    // Old file times are exact only when the server answers single-file time queries; otherwise
    // they are cut to the day, as in the listing.
    EXPECT_EQ(WriteTime(b[0]), FileTimeOfUnix(GetParam().ExactLookups ? kOld : kOld - kOld % 86400));
    // A folder named on its own is listed.
    EXPECT_EQ(Names(FindAll(FConnection.Get(), "pub")), std::vector<std::string>{"inner.zip"});
}

TEST_P(FolderListingTest, FindNextEndsWithNoMoreFilesAndHandlesCloseCleanly) {
    WIN32_FIND_DATAA data{};
    HINTERNET find = FtpFindFirstFileA(FConnection.Get(), "*.zip", &data, 0, 0);
    ASSERT_TRUE(find);
    // count starts at 1 for the record that FtpFindFirstFileA already returned.
    int count = 1;
    while (InternetFindNextFileA(find, &data)) ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    // Once exhausted, the handle keeps returning false; after InternetCloseHandle, the same value
    // is refused as an invalid handle.
    EXPECT_FALSE(InternetFindNextFileA(find, &data));
    EXPECT_TRUE(InternetCloseHandle(find));
    EXPECT_FALSE(InternetFindNextFileA(find, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

std::vector<FolderCase> Forms() {
    std::vector<FolderCase> cases;
    cases.push_back({PyCase("pyftpdlibMlsd", true), true, true});
    cases.push_back({PyCase("pyftpdlibMlsdActive", false), true, true});
    cases.push_back({PyCase("pyftpdlibList", true, Quirks({"no-mlsd"})), false, true});
    // Without MLSD and SIZE, single look-ups fall back to the listing, so ExactLookups is false.
    cases.push_back({PyCase("pyftpdlibListOnly", true, Quirks({"no-mlsd", "no-size"})), false, false});
    cases.push_back({VsCase("vsftpdList", true), false, true});
    cases.push_back({VsCase("vsftpdListActive", false), false, true});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, FolderListingTest, testing::ValuesIn(Forms()),
                         [](const testing::TestParamInfo<FolderCase>& Info) { return Info.param.Server.Name; });

// Servers that send a listing of their own making.
class ShapedListingTest : public testing::Test {
protected:
    // The text file replaces the server's MLSD or LIST answer. For LIST the no-mlsd quirk is added
    // so the library must use LIST. Returns null when the connection fails.
    HINTERNET Serve(const std::string& text, bool facts) {
        WriteFile(FText / "listing", text);
        PyFtpdOptions options;
        (facts ? options.MlsdText : options.ListText) = FText / "listing";
        if (!facts) options.Quirks = {"no-mlsd"};
        // Handles of an earlier call are closed first: a new connection may reuse the
        // address, that is the handle value, of the old one.
        FConnection = Handle();
        FSession = Handle();
        FServer = std::make_unique<FtpServer>(FRoot.Path(), options);
        FSession = OpenSession();
        FConnection = Connect(FSession.Get(), FServer->Port(), true);
        return FConnection.Get();
    }

    TempDir FRoot, FText;
    std::unique_ptr<FtpServer> FServer;
    Handle FSession;
    Handle FConnection;
};

TEST_F(ShapedListingTest, FactsInAnyOrderDuplicatesAndServerOrderKept) {
    HINTERNET c = Serve(
        "type=cdir;modify=20200101000000; .\r\n"
        "type=pdir;modify=20200101000000; ..\r\n"
        "modify=20210304050607;size=10;type=file; z.zip\r\n"
        "Type=File;Size=20;Modify=20210304050608.123; a.zip\r\n"
        "type=file;size=30;modify=20210304050609; z.zip\r\n"
        "type=dir;sizd=4096;modify=20210304050610; folder.zip\r\n"
        "type=file;size=5368709121;modify=20210304050611;UNIX.mode=0644; big file.zip\r\n"
        "type=OS.unix=slink:/elsewhere;size=3; link.zip\r\n",
        true);
    ASSERT_TRUE(c);
    auto found = FindAll(c, "*.zip");
    // "." and ".." (cdir, pdir) are dropped. Duplicate names stay, in server order, and fact names
    // and their order vary from line to line.
    EXPECT_EQ(Names(found),
              (std::vector<std::string>{"z.zip", "a.zip", "z.zip", "folder.zip", "big file.zip", "link.zip"}));
    ASSERT_EQ(found.size(), 6u);
    EXPECT_EQ(Size(found[0]), 10u);
    EXPECT_EQ(Size(found[2]), 30u);
    EXPECT_EQ(WriteTime(found[0]), FileTimeOfUnix(UnixSeconds(2021, 3, 4, 5, 6, 7)));
    // The .123 fraction adds 0.123 s, which is 1,230,000 units of 100 ns.
    EXPECT_EQ(WriteTime(found[1]), FileTimeOfUnix(UnixSeconds(2021, 3, 4, 5, 6, 8)) + 1230000);
    EXPECT_TRUE(IsFolder(found[3]));
    EXPECT_EQ(Size(found[3]), 4096u);
    // 5368709121 = 1 × 4294967296 + 1073741825, so the high word is 1 and the low word is
    // 1073741825.
    EXPECT_EQ(found[4].nFileSizeHigh, 1u);
    EXPECT_EQ(found[4].nFileSizeLow, 1073741825u);
    // A symbolic link typed with an OS.unix fact is not reported as a folder.
    EXPECT_FALSE(IsFolder(found[5]));
}

TEST_F(ShapedListingTest, NamesThatCouldLeaveALocalFolderAreLeftOut) {
    HINTERNET c = Serve(
        "type=file;size=1; ..\r\n"
        "type=file;size=1; ..\\..\\evil.zip\r\n"
        "type=file;size=1; sub/evil.zip\r\n"
        "type=file;size=1; ok..zip\r\n"
        "type=file;size=1; " +
            std::string(300, 'x') +
            ".zip\r\n"
            "type=file;size=1; good.zip\r\n",
        true);
    ASSERT_TRUE(c);
    // "..", names with backslashes or slashes, and the 304-character name are dropped. "ok..zip"
    // is kept, because two dots inside a name are harmless.
    EXPECT_EQ(Names(FindAll(c, "")), (std::vector<std::string>{"ok..zip", "good.zip"}));
}

// Control characters and bidirectional controls make a name show as something else
// (or nothing); UTF-8 neighbours of those ranges are ordinary names.
TEST_F(ShapedListingTest, NamesWithControlOrBidiCharactersAreLeftOut) {
    // Each name is paired with whether it must survive. The kept neighbours pin both ends of every
    // dropped range.
    const std::pair<std::string, bool> names[] = {
        {"c0\x01.zip", false},
        {"del\x7f.zip", false},
        {"c1-first\xC2\x80.zip", false},
        {"c1-nel\xC2\x85.zip", false},
        {"c1-last\xC2\x9F.zip", false},
        {"nbsp\xC2\xA0.zip", true},  // U+00A0, just past C1
        {"caf\xC3\xA9.zip", true},
        {"lre\xE2\x80\xAA.zip", false},       // U+202A
        {"photo\xE2\x80\xAEpiz.exe", false},  // U+202E, right-to-left override
        {"psep\xE2\x80\xA9.zip", true},       // U+2029, just before the range
        {"narrow\xE2\x80\xAF.zip", true},     // U+202F, just after it
        {"lri\xE2\x81\xA6.zip", false},       // U+2066
        {"pdi\xE2\x81\xA9.zip", false},       // U+2069
        {"u2065\xE2\x81\xA5.zip", true},
        {"u206a\xE2\x81\xAA.zip", true},
    };
    std::string listing;
    std::vector<std::string> kept;
    for (const auto& [name, keep] : names) {
        listing += "type=file;size=1; " + name + "\r\n";
        if (keep) kept.push_back(name);
    }
    // The same names are served once as MLSD and once as LIST, and both forms must keep the same
    // names in order.
    for (bool facts : {true, false}) {
        SCOPED_TRACE(facts ? "MLSD" : "LIST");
        std::string data = listing;
        if (!facts) {
            data.clear();
            // LIST lines use fixed fields, so only the name differs from line to line.
            for (const auto& [name, keep] : names) data += "-rw-r--r-- 1 u g 1 Jan 01 2020 " + name + "\r\n";
        }
        HINTERNET c = Serve(data, facts);
        ASSERT_TRUE(c);
        EXPECT_EQ(Names(FindAll(c, "")), kept);
    }
}

TEST_F(ShapedListingTest, UnixAndDosListLines) {
    HINTERNET c = Serve(
        "total 12\r\n"
        "-rw-r--r--    1 ftp      ftp          1234 Mar 04  2021 old.zip\r\n"
        "drwxr-xr-x    2 ftp      ftp          4096 Mar 04  2021 folder.zip\r\n"
        "lrwxrwxrwx    1 ftp      ftp             7 Mar 04  2021 link.zip -> old.zip\r\n"
        "-rw-r--r--    1 1000     5678 Dec 31  1999 no group.zip\r\n"
        "03-04-21  05:06PM       <DIR>          dos folder.zip\r\n"
        "03-04-21  12:06AM                 4321 dos file.zip\r\n"
        "-rw-r--r--    1 ftp      ftp          1234 Mar 04  2021 old.zip\r\n"
        "-rw-r--r--    1 ftp      ftp             1 Mar 04  2021 ..\r\n"
        "this line means nothing\r\n",
        false);
    ASSERT_TRUE(c);
    auto found = FindAll(c, "*.zip");
    // The "total" line, the meaningless line and ".." are dropped. The link keeps only its own
    // name, without the "-> old.zip" target, and the repeated old.zip stays.
    ASSERT_EQ(Names(found), (std::vector<std::string>{"old.zip", "folder.zip", "link.zip", "no group.zip",
                                                      "dos folder.zip", "dos file.zip", "old.zip"}));
    EXPECT_EQ(Size(found[0]), 1234u);
    // A Unix line with a year and no time gives midnight.
    EXPECT_EQ(WriteTime(found[0]), FileTimeOfUnix(UnixSeconds(2021, 3, 4, 0, 0, 0)));
    EXPECT_TRUE(IsFolder(found[1]));
    EXPECT_FALSE(IsFolder(found[2]));
    // A line missing the group column still yields 5678 as its size.
    EXPECT_EQ(Size(found[3]), 5678u);
    EXPECT_TRUE(IsFolder(found[4]));
    // DOS 05:06PM gives hour 17, and 12:06AM gives hour 0.
    EXPECT_EQ(WriteTime(found[4]), FileTimeOfUnix(UnixSeconds(2021, 3, 4, 17, 6, 0)));
    EXPECT_EQ(Size(found[5]), 4321u);
    EXPECT_EQ(WriteTime(found[5]), FileTimeOfUnix(UnixSeconds(2021, 3, 4, 0, 6, 0)));
}

TEST_F(ShapedListingTest, AnEmptyListingFindsNothing) {
    HINTERNET c = Serve("", true);
    ASSERT_TRUE(c);
    SetLastError(0);
    WIN32_FIND_DATAA data{};
    // An empty listing gives no handle and ERROR_NO_MORE_FILES, the same as no match.
    EXPECT_FALSE(FtpFindFirstFileA(c, "*", &data, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
}

TEST(EmptyFolder, VsftpdListsNothing) {
    TempDir root;
    FtpServer server = FtpServer::Vsftpd(root.Path());
    Handle session = OpenSession();
    Handle connection = Connect(session.Get(), server.Port(), true);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(FindAll(connection.Get(), "").empty());
    // Even with no files at all, FindAll leaves ERROR_NO_MORE_FILES as the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
}

TEST(ListingNotifications, CommandsRepliesAndDataAreCounted) {
    TempDir root, text;
    std::string listing;
    for (int i = 0; i < 400; ++i)
        listing += "type=file;size=1;modify=20210304050607; file" + std::to_string(i) + ".zip\r\n";
    WriteFile(text / "listing", listing);
    PyFtpdOptions options;
    options.MlsdText = text / "listing";
    FtpServer server(root.Path(), options);
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    Handle connection = Connect(session.Get(), server.Port(), true, recorder.Context());
    ASSERT_TRUE(connection);
    // Login notices are cleared so that only the listing's commands and bytes are counted.
    recorder.Notices.clear();

    EXPECT_EQ(FindAll(connection.Get(), "*.zip", recorder.Context()).size(), 400u);
    std::uint64_t received = 0;
    std::vector<DWORD> sent;
    for (const auto& n : recorder.Notices) {
        if (n.Status == INTERNET_STATUS_RESPONSE_RECEIVED) received += n.Count;
        if (n.Status == INTERNET_STATUS_REQUEST_SENT) sent.push_back(n.Count);
    }
    EXPECT_EQ(sent, (std::vector<DWORD>{6, 6}));  // "EPSV\r\n", "MLSD\r\n"
    // The count covers the listing data plus the command replies, but stays under 400 extra bytes
    // for 400 lines.
    EXPECT_GT(received, listing.size());
    EXPECT_LT(received, listing.size() + 400);
}

}  // namespace
}  // namespace vrln::boundary

namespace vrln::boundary {
namespace {

class ListingMemoryTest : public testing::TestWithParam<ServerCase> {};

// A look-up without INTERNET_FLAG_RELOAD whose name was in the last listing is answered from that
// listing, with no traffic, so it reports the stale size 5. RELOAD asks the server and gets 7, and
// a name the listing lacked is always asked for.
TEST_P(ListingMemoryTest, LookUpsWithoutReloadAreAnsweredFromTheLastListing) {
    TempDir root, local;
    WriteFile(root / "pub/a.zip", "12345");
    auto server = StartServer(GetParam(), root.Path());
    Recorder recorder;
    Handle session = OpenSession(&Recorder::Callback);
    Handle connection = Connect(session.Get(), server->Port(), true, recorder.Context());
    ASSERT_TRUE(connection);
    ASSERT_EQ(FindAll(connection.Get(), "/pub/*.zip", recorder.Context()).size(), 1u);
    WriteFile(root / "pub/a.zip", "1234567");
    WriteFile(root / "pub/b.zip", "1");

    auto lookUp = [&](const std::string& path, DWORD flags) {
        recorder.Notices.clear();
        WIN32_FIND_DATAA data{};
        Handle found(FtpFindFirstFileA(connection.Get(), path, &data, flags, recorder.Context()));
        // ~0ull marks "not found", a value no file size here can reach.
        return found ? Size(data) : ~0ull;
    };
    EXPECT_EQ(lookUp("/pub/a.zip", 0), 5u);
    EXPECT_TRUE(recorder.Notices.empty());
    EXPECT_EQ(lookUp("/pub/a.zip", INTERNET_FLAG_RELOAD), 7u);
    EXPECT_FALSE(recorder.Notices.empty());
    // A name the listing did not hold is asked for.
    EXPECT_EQ(lookUp("/pub/b.zip", 0), 1u);
    EXPECT_FALSE(recorder.Notices.empty());

    // The file grew past the size its listing gave: the download stops there and
    // fails, since a server may not send more than it said; asked anew, it arrives.
    lookUp("/pub/a.zip", 0);
    EXPECT_FALSE(FtpGetFileA(connection.Get(), "/pub/a.zip", local / "a.zip", false, 0, FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INTERNAL_ERROR);
    EXPECT_FALSE(testkit::Exists(local / "a.zip"));
    // Assigning a new Handle closes the old connection before the retry on a fresh one.
    connection = Connect(session.Get(), server->Port(), true, recorder.Context());
    ASSERT_TRUE(connection);
    lookUp("/pub/a.zip", INTERNET_FLAG_RELOAD);
    EXPECT_TRUE(FtpGetFileA(connection.Get(), "/pub/a.zip", local / "a.zip", false, 0, FTP_TRANSFER_TYPE_BINARY, 0));
    EXPECT_EQ(testkit::ReadFile(local / "a.zip"), "1234567");
}

// One case per server program, both in passive mode.
std::vector<ServerCase> MemoryServers() {
    std::vector<ServerCase> cases;
    cases.push_back(PyCase("pyftpdlib", true));
    cases.push_back(VsCase("vsftpd", true));
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Servers, ListingMemoryTest, testing::ValuesIn(MemoryServers()), CaseName);

}  // namespace
}  // namespace vrln::boundary
