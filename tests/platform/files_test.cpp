/*
 * Tests the file helpers that take Windows-style paths and act on the matching folder inside a
 * private prefix. They cover folder creation and removal, the process folder, existence checks,
 * deletion, listings and mask matching, first-entry lookup, 64-bit sizes, DOS attributes, zip
 * permission bits and file dates. ScopedPrefix supplies the folder behind drive C:. Results are
 * checked through the library and also through stat on the native path, with ModeOf and MTimeOf
 * reading the permission bits and the modification seconds. Tests that move the process folder
 * hold a ScopedCurrentDir, and date tests fix the zone with ScopedTimeZone.
 */
#include "platform/files.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scoped_timezone.h"
#include "testkit/testkit.h"

namespace fs = std::filesystem;
using namespace vrln;
using vrln::testkit::Exists;
using vrln::testkit::ScopedCurrentDir;
using vrln::testkit::ScopedPrefix;
using vrln::testkit::ScopedTimeZone;
using vrln::testkit::WriteFile;

namespace {

// Keeps setuid, setgid and sticky (07777), so a test can see those bits dropped.
mode_t ModeOf(const std::string& native) {
    struct stat st {};
    EXPECT_EQ(::stat(native.c_str(), &st), 0) << native;
    return st.st_mode & 07777;
}

time_t MTimeOf(const std::string& native) {
    struct stat st {};
    EXPECT_EQ(::stat(native.c_str(), &st), 0) << native;
    return st.st_mtim.tv_sec;
}

// Same DOS layout as in the date-time tests, with halved seconds in the low five bits.
uint32_t PackDos(int year, int month, int day, int hour, int min, int sec2) {
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(min) << 5) | static_cast<uint32_t>(sec2);
}

// A prefix with a small folder under C: holding the kinds of entries the listing must
// tell apart.
class FolderFixture : public testing::Test {
protected:
    void SetUp() override {
        // d.zip is a folder with a zip name, c.zip is made read-only, .hidden.zip is a dotfile,
        // archive.zipx only begins like *.zip, link.zip points at b.zip and dangling.zip points at
        // nothing. Each entry thus shows one listing rule.
        fs::create_directories(Native("dl/d.zip"));
        WriteFile(Native("dl/b.zip"), "bb");
        WriteFile(Native("dl/A.ZIP"), "a");
        WriteFile(Native("dl/c.zip"), "ccc");
        fs::permissions(Native("dl/c.zip"), fs::perms::owner_read | fs::perms::group_read);
        WriteFile(Native("dl/.hidden.zip"), "h");
        WriteFile(Native("dl/notes.txt"), "n");
        WriteFile(Native("dl/archive.zipx"), "x");
        fs::create_symlink("b.zip", Native("dl/link.zip"));
        fs::create_symlink("missing", Native("dl/dangling.zip"));
    }
    std::string Native(const std::string& below) const { return FPrefix.DriveC() + "/" + below; }

    ScopedPrefix FPrefix;
    // Declared after FPrefix, so it is destroyed first. Listing a folder moves the process folder
    // into the prefix.
    ScopedCurrentDir FKeepCwd{"/"};
};

}  // namespace

TEST(Folders, ForceDirectoriesCreatesParentsAndSucceedsWhenPresent) {
    ScopedPrefix pfx;
    // A trailing backslash is accepted, and every missing parent of deep is created. An existing
    // folder also counts as success.
    EXPECT_TRUE(ForceDirectories("c:\\temp\\vrln\\deep\\"));
    EXPECT_TRUE(fs::is_directory(pfx.DriveC() + "/temp/vrln/deep"));
    EXPECT_TRUE(ForceDirectories("C:\\TEMP2\\x"));
    EXPECT_TRUE(ForceDirectories("c:\\temp\\vrln"));
    EXPECT_TRUE(DirectoryExists("c:\\temp\\vrln\\"));

    WriteFile(pfx.DriveC() + "/file", "x");
    // A plain file in the path blocks creation, and an empty path fails too.
    EXPECT_FALSE(ForceDirectories("c:\\file\\sub"));
    EXPECT_FALSE(ForceDirectories(""));
}

TEST(Folders, CurrentFolderIsTheProcessFolderInWindowsForm) {
    ScopedPrefix pfx;
    ScopedCurrentDir keep("/");
    ASSERT_TRUE(ForceDirectories("c:\\temp\\vrln"));
    ASSERT_TRUE(SetCurrentDir("c:\\temp\\vrln\\"));
    EXPECT_EQ(fs::current_path(), fs::path(pfx.DriveC() + "/temp/vrln"));
    // The drive letter comes back in upper case, the folders keep their own case, and there is no
    // trailing backslash.
    EXPECT_EQ(GetCurrentDir(), "C:\\temp\\vrln");
    // Relative paths now resolve against it.
    WriteFile("./here.txt", "x");
    EXPECT_TRUE(FileExists("c:\\temp\\vrln\\here.txt"));

    EXPECT_TRUE(SetCurrentDir("c:\\"));
    EXPECT_EQ(GetCurrentDir(), "C:\\");
    EXPECT_FALSE(SetCurrentDir("c:\\no\\such"));
    // A failed change leaves the process folder where it was.
    EXPECT_EQ(GetCurrentDir(), "C:\\");
}

TEST(Folders, RemoveDirOnlyRemovesEmptyFolders) {
    ScopedPrefix pfx;
    ASSERT_TRUE(ForceDirectories("c:\\t\\sub"));
    // A folder with something in it is kept. Removing a folder that is already gone fails.
    EXPECT_FALSE(RemoveDir("c:\\t"));
    EXPECT_TRUE(RemoveDir("c:\\t\\sub\\"));
    EXPECT_TRUE(RemoveDir("c:\\t"));
    EXPECT_FALSE(DirectoryExists("c:\\t"));
    EXPECT_FALSE(RemoveDir("c:\\t"));
}

TEST_F(FolderFixture, ExistenceTellsFilesFromFolders) {
    // link.zip counts as a file because its target is one. dangling.zip, whose target is missing,
    // is neither a file nor a folder.
    const struct {
        const char* path;
        bool file, folder;
    } cases[] = {
        {"c:\\dl\\b.zip", true, false}, {"C:\\DL\\B.ZIP", true, false},  // found whatever its case, as Wine finds it
        {"c:\\dl\\c.zip", true, false}, {"c:\\dl\\d.zip", false, true},    {"c:\\dl\\", false, true},
        {"c:\\dl\\none", false, false}, {"c:\\dl\\link.zip", true, false}, {"c:\\dl\\dangling.zip", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileExists(c.path), c.file);
        EXPECT_EQ(DirectoryExists(c.path), c.folder);
    }
}

TEST_F(FolderFixture, DeleteFileRefusesReadOnlyFilesAndFolders) {
    EXPECT_TRUE(DeleteFile("c:\\dl\\b.zip"));
    EXPECT_FALSE(Exists(Native("dl/b.zip")));

    errno = 0;
    EXPECT_FALSE(DeleteFile("c:\\dl\\c.zip"));  // read-only, even for root
    // Refusals set errno: EACCES for a read-only file and for a folder, ENOENT for a missing name.
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(Exists(Native("dl/c.zip")));

    errno = 0;
    EXPECT_FALSE(DeleteFile("c:\\dl\\d.zip"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(fs::is_directory(Native("dl/d.zip")));

    errno = 0;
    EXPECT_FALSE(DeleteFile("c:\\dl\\none"));
    EXPECT_EQ(errno, ENOENT);

    // A link goes, whatever it points at.
    EXPECT_TRUE(DeleteFile("c:\\dl\\dangling.zip"));
    EXPECT_FALSE(fs::is_symlink(Native("dl/dangling.zip")));
}

TEST_F(FolderFixture, ListFolderFilesKeepsOrdinaryFilesInCaseInsensitiveOrder) {
    using Names = std::vector<std::string>;
    // Only ordinary files are listed. The folder d.zip, the dotfile .hidden.zip and the dangling
    // link are left out, while link.zip stays because its target is a file. archive.zipx fails
    // *.zip because the mask must match the whole name.
    EXPECT_EQ(ListFolderFiles("c:\\dl", "*.zip"), (Names{"A.ZIP", "b.zip", "c.zip", "link.zip"}));
    EXPECT_EQ(ListFolderFiles("c:\\dl\\", "*.*"),
              (Names{"A.ZIP", "archive.zipx", "b.zip", "c.zip", "link.zip", "notes.txt"}));
    // ? stands for exactly one character, so link.zip drops out.
    EXPECT_EQ(ListFolderFiles("c:\\dl", "?.zip"), (Names{"A.ZIP", "b.zip", "c.zip"}));
    // The listed folder becomes the current one, as the clean-up relies on.
    EXPECT_EQ(GetCurrentDir(), "C:\\dl");
    // A missing folder raises EInOutError rather than giving an empty list.
    EXPECT_THROW(ListFolderFiles("c:\\nowhere", "*.*"), EInOutError);
}

TEST(ListFolderFiles, EqualNamesIgnoringCaseStayInAStableOrder) {
    ScopedPrefix pfx;
    ScopedCurrentDir keep("/");
    fs::create_directories(pfx.DriveC() + "/f");
    for (const char* name : {"été.zip", "Été.zip", "B.zip", "a.zip"}) WriteFile(pfx.DriveC() + "/f/" + name, "x");
    const auto names = ListFolderFiles("c:\\f", "*.ZIP");
    // Ignoring case puts a before B, although 'B' sorts before 'a' in bytes. Été and été are equal
    // ignoring case, yet they still come out in one fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"a.zip", "B.zip", "Été.zip", "été.zip"}));
}

struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

TEST(MatchesMask, DosMasksIgnoreCase) {
    // These cases show the rules. *.* matches a name without a dot, and * matches a dotfile. An
    // empty mask matches nothing. ? takes one whole character, so the two-byte é matches and éé
    // does not. Case folding covers accented letters. *abd must retry after the first ab.
    const MaskCase cases[] = {
        {"a.zip", "*.zip", true},   {"A.ZIP", "*.zip", true},  {"a.zipx", "*.zip", false},
        {"zip", "*.zip", false},    {"abc", "a?c", true},      {"ac", "a?c", false},
        {"noext", "*.*", true},     {".hidden", "*", true},    {"a.b.c", "*.c", true},
        {"aXbXc", "a*b*c", true},   {"aXbXd", "a*b*c", false}, {"x", "", false},
        {"ÉTÉ.ZIP", "été.*", true}, {"é", "?", true},          {"éé", "?", false},
        {"abcabd", "*abd", true},   {"ab", "a**b", true},      {"Noël.jpg", "NOËL.JPG", true},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " ~ " << c.mask;
}

TEST_F(FolderFixture, FindFirstEntryAllowsEveryKindAndTakesTheFirstIgnoringCase) {
    auto rec = FindFirstEntry("c:\\dl\\c.zip");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Name, "c.zip");
    EXPECT_EQ(rec->Size, 3);
    // A read-only file reports faArchive with faReadOnly, and Size is its three bytes.
    EXPECT_EQ(rec->Attr, faArchive | faReadOnly);

    // Named in another case: the entry under its own name, as Windows gives it.
    rec = FindFirstEntry("C:\\DL\\C.ZIP");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Name, "c.zip");

    rec = FindFirstEntry("c:\\dl\\.hidden.zip");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Attr, faArchive | faHidden);

    // Unlike the listing, folders and dotfiles are found.
    rec = FindFirstEntry("c:\\dl\\d.*");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Name, "d.zip");
    EXPECT_EQ(rec->Attr & faDirectory, faDirectory);

    rec = FindFirstEntry("c:\\dl\\*.ZIP");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Name, ".hidden.zip");  // '.' sorts before letters

    rec = FindFirstEntry("c:\\dl\\?.zip");
    ASSERT_TRUE(rec);
    // Of the one-letter names, A.ZIP sorts first when case is ignored.
    EXPECT_EQ(rec->Name, "A.ZIP");

    EXPECT_FALSE(FindFirstEntry("c:\\dl\\none.zip"));
    EXPECT_FALSE(FindFirstEntry("c:\\dl\\*.none"));
    EXPECT_FALSE(FindFirstEntry("c:\\nowhere\\*.zip"));
    EXPECT_FALSE(FindFirstEntry("c:\\dl\\"));
}

TEST(FileSize, KeepsAll64Bits) {
    ScopedPrefix pfx;
    const std::string native = pfx.DriveC() + "/big.zip";
    WriteFile(native, "");
    // Sparse: 5 GiB + 7 bytes costs no disk space.
    fs::resize_file(native, (5ULL << 30) + 7);
    // (5 << 30) + 7 = 5368709127 bytes, more than 32 bits hold, so a cut-down size would show.
    EXPECT_EQ(FileSizeOf("c:\\big.zip"), static_cast<int64_t>((5ULL << 30) + 7));
    auto rec = FindFirstEntry("c:\\big.zip");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Size, static_cast<int64_t>((5ULL << 30) + 7));
    EXPECT_EQ(FileSizeOf("c:\\none"), -1);
    // -1 means no file: missing names and folders alike.
    EXPECT_EQ(FileSizeOf("c:\\"), -1);
}

TEST_F(FolderFixture, AttributesMapToPermissionsAndNames) {
    EXPECT_EQ(FileGetAttr("c:\\dl\\b.zip"), faArchive);
    EXPECT_EQ(FileGetAttr("c:\\dl\\c.zip"), faArchive | faReadOnly);
    EXPECT_EQ(FileGetAttr("c:\\dl\\.hidden.zip"), faArchive | faHidden);
    // A folder reports faDirectory alone, without faArchive, and -1 means the name is missing.
    EXPECT_EQ(FileGetAttr("c:\\dl\\d.zip\\"), faDirectory);
    EXPECT_EQ(FileGetAttr("c:\\dl\\none"), -1);

    const std::string b = Native("dl/b.zip");
    // faReadOnly clears every write bit (0222), after which the file can no longer be deleted.
    // Clearing the flag gives the owner write access back. Errors come back as errno values.
    ASSERT_EQ(FileSetAttr("c:\\dl\\b.zip", faReadOnly | faArchive), 0);
    EXPECT_EQ(ModeOf(b) & 0222, 0u);
    EXPECT_FALSE(DeleteFile("c:\\dl\\b.zip"));
    ASSERT_EQ(FileSetAttr("c:\\dl\\b.zip", faArchive), 0);
    EXPECT_NE(ModeOf(b) & S_IWUSR, 0u);
    EXPECT_EQ(FileSetAttr("c:\\dl\\none", 0), ENOENT);
}

struct ZipAttrCase {
    const char* what;
    uint32_t external;
    uint8_t host;
    mode_t expected;
};

TEST(FileSetZipAttributes, AppliesPermissionBitsOrTheDosReadOnlyBit) {
    ScopedPrefix pfx;
    const std::string native = pfx.DriveC() + "/m.txt";
    // For host 3 the high 16 bits of the external attributes hold a Unix mode, and only its 0777
    // part is applied, so 0107755 gives 0755. For host 0, or a host-3 entry whose high half is
    // zero, bit 0x01 picks 0444 over 0644.
    const ZipAttrCase cases[] = {
        {"unix rw-r--r--", 0100644u << 16, 3, 0644},
        {"unix setuid, setgid and sticky are dropped", 0107755u << 16, 3, 0755},
        {"unix read-only", 0100444u << 16, 3, 0444},
        {"dos read-only", 0x21, 0, 0444},
        {"dos archive only", 0x20, 0, 0644},
        {"unix host without a mode uses the dos bits", 0x01, 3, 0444},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(native, "x");
        // Each case starts from 0644, so the expected mode comes from that one call alone.
        ASSERT_EQ(::chmod(native.c_str(), 0644), 0);
        EXPECT_EQ(FileSetZipAttributes("c:\\m.txt", c.external, c.host), 0);
        EXPECT_EQ(ModeOf(native), c.expected);
        ::chmod(native.c_str(), 0644);
    }
}

TEST(FileDates, DosAgesAreLocalTime) {
    ScopedPrefix pfx;
    ScopedTimeZone paris("CET-1CEST,M3.5.0,M10.5.0/3");  // Paris rules, no tz database needed
    const std::string native = pfx.DriveC() + "/f.txt";
    WriteFile(native, "x");

    const struct {
        uint32_t dos;
        time_t utc;
    } cases[] = {
        {PackDos(2021, 7, 1, 12, 34, 28), 1625135696},  // summer: UTC+2
        {PackDos(2021, 1, 15, 8, 0, 0), 1610694000},    // winter: UTC+1
    };
    for (const auto& c : cases) {
        ASSERT_EQ(FileSetDate("c:\\f.txt", static_cast<int32_t>(c.dos)), 0);
        EXPECT_EQ(MTimeOf(native), c.utc);
        // FileAge gives back the packed word, and its TDateTime form equals that word decoded.
        EXPECT_EQ(FileAge("c:\\f.txt"), static_cast<int32_t>(c.dos));
        TDateTime value = 0;
        ASSERT_TRUE(FileAge("c:\\f.txt", value));
        EXPECT_EQ(value, DosDateTimeToDateTime(c.dos));
    }
}

TEST(FileDates, HandleFormsAndMillisecondDates) {
    ScopedPrefix pfx;
    ScopedTimeZone utc("UTC");
    const std::string native = pfx.DriveC() + "/f.txt";
    WriteFile(native, "x");
    const int fd = ::open(native.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const auto dos = static_cast<int32_t>(PackDos(2000, 2, 29, 23, 59, 29));
    // The descriptor forms set and read the same word; a seconds field of 29 is 58 seconds.
    EXPECT_EQ(FileSetDate(fd, dos), 0);
    EXPECT_EQ(FileGetDate(fd), dos);
    ::close(fd);
    EXPECT_EQ(MTimeOf(native), 951868798);  // 2000-02-29 23:59:58 UTC

    const TDateTime precise = EncodeDateTime(2022, 5, 6, 7, 8, 9, 321);
    ASSERT_TRUE(FileSetDateTime("c:\\f.txt", precise));
    TDateTime back = 0;
    ASSERT_TRUE(FileAge("c:\\f.txt", back));
    // FileSetDateTime keeps milliseconds, so the date read back lies within half a millisecond.
    EXPECT_NEAR(back, precise, 0.5 / MSecsPerDay);
}

TEST(FileDates, ErrorsAndDatesOutsideTheDosRange) {
    ScopedPrefix pfx;
    ScopedTimeZone utc("UTC");
    const std::string native = pfx.DriveC() + "/f.txt";
    WriteFile(native, "x");
    const time_t before = MTimeOf(native);
    // 30 February is refused with EINVAL, and the modification time is left untouched.
    EXPECT_EQ(FileSetDate("c:\\f.txt", static_cast<int32_t>(PackDos(2020, 2, 30, 0, 0, 0))), EINVAL);
    EXPECT_EQ(MTimeOf(native), before);
    EXPECT_EQ(FileSetDate("c:\\none.txt", static_cast<int32_t>(PackDos(2020, 2, 3, 0, 0, 0))), ENOENT);
    EXPECT_EQ(FileAge("c:\\none.txt"), -1);
    TDateTime value = 0;
    EXPECT_FALSE(FileAge("c:\\none.txt", value));

    // 1970 has no DOS form.
    ASSERT_TRUE(FileSetDateTime("c:\\f.txt", EncodeDate(1970, 6, 1)));
    // 1970 lies before the DOS range, so the packed form gives -1 while the TDateTime form still
    // reads the date.
    EXPECT_EQ(FileAge("c:\\f.txt"), -1);
    ASSERT_TRUE(FileAge("c:\\f.txt", value));
    EXPECT_EQ(value, EncodeDate(1970, 6, 1));
}

TEST(Files, FoldersAndFilesThroughWindowsPaths) {
    ScopedPrefix prefix;
    EXPECT_FALSE(DirectoryExists("c:\\a\\b\\c"));
    ForceDirectories("c:\\a\\b\\c");
    EXPECT_TRUE(DirectoryExists("C:\\a\\b\\c"));
    EXPECT_TRUE(Exists(prefix.DriveC() + "/a/b/c"));
    // FileExists is false for a folder, just as DirectoryExists is false for a file.
    EXPECT_FALSE(FileExists("c:\\a\\b\\c"));

    WriteFile(prefix.DriveC() + "/a/b/f.txt", "x");
    EXPECT_TRUE(FileExists("c:\\a\\b\\f.txt"));
    EXPECT_FALSE(DirectoryExists("c:\\a\\b\\f.txt"));
    EXPECT_FALSE(FileExists("c:\\a\\b\\missing.txt"));
}
