/*
 * Tests extraction through TZipReader::UnZip. Archives come from BuildArchive or the Info-ZIP zip
 * tool, and results are checked against unzip's output, against expected trees, or against the
 * events the reader raises. Each test sets the selection (DoAll, FilesList), the layout
 * (RecreateDirs, RootDir, DestDir) and the overwrite options, installs handlers, then calls UnZip,
 * whose return value is the number of members written. Message boxes and folder dialogs are
 * answered in order from a THeadlessDialogs queue installed through TScopedDialogService, which
 * also records each question. UpdaterSettings is applied to a reader before use in the tests that
 * compare whole trees or need recovery.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "kit/updater_settings.h"
#include "kit/zip_builder.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "testkit/testkit.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln::ziptest {
namespace {

namespace fs = std::filesystem;

class ZipExtract : public ::testing::Test {
protected:
    // Writes the bytes into the test's temporary directory and returns the archive's path.
    std::string Archive(const std::string& name, const std::string& bytes) {
        return WriteArchive(Dir.Path(), name, bytes);
    }
    // Reuses the fixture reader, so the options and handlers set earlier in a test still apply,
    // and a second UnZip call repeats the run.
    int UnZipTo(const std::string& path, const std::string& dest) {
        Zip.SetZipName(path);
        Zip.SetDestDir(dest);
        return Zip.UnZip();
    }

    testkit::TempDir Dir;
    TZipReader Zip;
};

// Our extraction of archives made by Info-ZIP zip gives the same tree as Info-ZIP unzip.
TEST_F(ZipExtract, MatchesUnzipOnInfoZipArchives) {
    // Mixes an empty file, 150,000 random bytes, a deep path, an empty folder and 300,000 zero
    // bytes, so stored, deflated and zero-length members all appear.
    Tree files = {{"text/lines.txt", ""}, {"bin/random.bin", RandomBytes(150000, 7)},
                  {"empty.txt", ""},      {"deep/a/b/c/leaf.txt", "leaf"},
                  {"emptydir/", ""},      {"zeros.bin", std::string(300000, '\0')}};
    // 20,000 short numbered lines give a text file that compresses well.
    for (int i = 0; i < 20000; ++i) files["text/lines.txt"] += "line " + std::to_string(i * 7919 % 1000) + "\n";
    MakeTree(Dir / "src", files);

    struct Case {
        std::string Name, Options;
    };
    std::vector<Case> cases;
    // Compression levels -0 to -9, then encryption with and without compression (-0 stores), then
    // the "descriptors" case.
    for (int level = 0; level <= 9; ++level)
        cases.push_back({"level" + std::to_string(level), "-" + std::to_string(level)});
    cases.push_back({"encrypted", "-P s3cret"});
    cases.push_back({"encrypted-stored", "-0 -P s3cret"});
    cases.push_back({"descriptors", "-fd"});
    for (const Case& c : cases) {
        const std::string zip = Dir / (c.Name + ".zip");
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r " + c.Options + " " + Quote(zip) + " ."), 0);
        // unzip gets the password on every run; the same command line then serves the unencrypted
        // archives too.
        ASSERT_EQ(Shell("unzip -q -P s3cret " + Quote(zip) + " -d " + Quote(Dir / ("unzip-" + c.Name))), 0);

        TZipReader zip1;
        // Each case uses a new reader, so nothing is cached from the previous archive.
        UpdaterSettings(zip1);
        zip1.Password = "s3cret";
        zip1.SetZipName(zip);
        zip1.SetDestDir(Dir / ("ours-" + c.Name));
        const int extracted = zip1.UnZip();
        // Count includes the directory entries zip -r adds, so every entry, folders included, must
        // be counted as extracted.
        EXPECT_EQ(extracted, zip1.Count()) << c.Name;
        EXPECT_EQ(ReadTree(Dir / ("ours-" + c.Name)), ReadTree(Dir / ("unzip-" + c.Name))) << c.Name;
    }
    // level6 (zip's default level) must also match the source tree itself, not just unzip's copy.
    EXPECT_EQ(ReadTree(Dir / "ours-level6"), ReadTree(Dir / "src"));
}

TEST_F(ZipExtract, StreamedMembersAndSelfExtractorPrefixes) {
    // zip reading a pipe writes a data descriptor and a member named "-".
    const std::string piped = Dir / "piped.zip";
    // With "-" as the input name, zip reads standard input and stores one member under that name.
    ASSERT_EQ(Shell("seq 1 5000 | zip -q " + Quote(piped) + " -"), 0);
    UpdaterSettings(Zip);
    EXPECT_EQ(UnZipTo(piped, Dir / "piped"), 1);
    std::string expected;
    for (int i = 1; i <= 5000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(testkit::ReadFile(Dir / "piped/-"), expected);

    // A program part before the archive, offsets adjusted by zip -A.
    MakeTree(Dir / "sfxsrc", {{"inner/f.txt", "inside"}});
    ASSERT_EQ(Shell("cd " + Quote(Dir / "sfxsrc") + " && zip -q -r " + Quote(Dir / "plain.zip") + " ."), 0);
    // 20,000 random bytes go in front of the archive; zip -A then adjusts the stored offsets to
    // the new start.
    testkit::WriteFile(Dir / "sfx.exe", RandomBytes(20000, 9) + testkit::ReadFile(Dir / "plain.zip"));
    ASSERT_EQ(Shell("zip -q -A " + Quote(Dir / "sfx.exe")), 0);
    TZipReader sfx;
    UpdaterSettings(sfx);
    sfx.SetZipName(Dir / "sfx.exe");
    sfx.SetDestDir(Dir / "sfxout");
    // 2: the inner/ directory entry and f.txt.
    EXPECT_EQ(sfx.UnZip(), 2);
    EXPECT_EQ(testkit::ReadFile(Dir / "sfxout/inner/f.txt"), "inside");
}

TEST_F(ZipExtract, NumberedDiskSetsAreReadPartByPart) {
    MakeTree(Dir / "src", {{"r.bin", RandomBytes(150000, 4)}, {"t/s.txt", std::string(90000, 's')}});
    // -s 64k splits the archive into 64 KiB parts, set.z01 and set.z02, with set.zip holding the
    // last part and the directory.
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -s 64k -r ../set.zip ."), 0);
    // The default handler asks for set.001, set.002...; the last part is set.zip itself.
    fs::rename(Dir / "set.z01", Dir / "set.001");
    fs::rename(Dir / "set.z02", Dir / "set.002");
    // A copy rather than a rename, so set.zip is still there for the reader to open first.
    fs::copy_file(Dir / "set.zip", Dir / "set.003");
    UpdaterSettings(Zip);
    std::vector<int> asked;
    // Keeps the default handler and wraps it, so each requested disk number is recorded and the
    // default still picks the file name.
    const TGetNextDisk defaultHandler = Zip.OnGetNextDisk;
    Zip.OnGetNextDisk = [&](TObject* sender, int nextDisk, std::string& fName) {
        asked.push_back(nextDisk);
        defaultHandler(sender, nextDisk, fName);
    };
    // 3: the t/ directory entry and two files.
    EXPECT_EQ(UnZipTo(Dir / "set.zip", Dir / "out"), 3);
    EXPECT_EQ(ReadTree(Dir / "out"), ReadTree(Dir / "src"));
    EXPECT_FALSE(asked.empty());
    // The last member ends on the last part, which is now the current disk.
    EXPECT_EQ(Zip.ZipName(), Dir / "set.003");
    // The disk number counts from 0, so set.003 is disk 2.
    EXPECT_EQ(Zip.CurrentDisk(), 2);

    // A missing part ends the run with its name.
    fs::remove(Dir / "set.002");
    TZipReader z;
    UpdaterSettings(z);
    z.SetZipName(Dir / "set.zip");
    z.SetDestDir(Dir / "out2");
    try {
        z.UnZip();
        ADD_FAILURE() << "no exception";
    } catch (const EMissingDisk& e) {
        // The exception's message names the part that could not be found.
        EXPECT_NE(std::string(e.what()).find("set.002"), std::string::npos) << e.what();
    }
}

TEST_F(ZipExtract, OutputPathsFollowRecreateDirsAndRootDir) {
    const std::string path = Archive("p.zip", BuildArchive({Member("a/b/c.txt", "abc"), Member("x/y.txt", "xy")}));
    struct Case {
        bool Recreate;
        std::string RootDir;
        Tree Expected;
    };
    // Without RecreateDirs only file names remain. With it, the folders are made too. RootDir "A"
    // strips the leading "a" folder although the letter case differs, and x/, which lies outside
    // it, keeps its full path.
    const Case cases[] = {
        {false, "", {{"c.txt", "abc"}, {"y.txt", "xy"}}},
        {true, "", {{"a/", ""}, {"a/b/", ""}, {"a/b/c.txt", "abc"}, {"x/", ""}, {"x/y.txt", "xy"}}},
        {true, "A", {{"b/", ""}, {"b/c.txt", "abc"}, {"x/", ""}, {"x/y.txt", "xy"}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        TZipReader zip;
        UpdaterSettings(zip);
        zip.RecreateDirs = c.Recreate;
        zip.SetRootDir(c.RootDir);
        zip.SetZipName(path);
        const std::string dest = Dir / ("out" + std::to_string(n++));
        // SetDestDir drops the trailing backslash, as the next check shows.
        zip.SetDestDir(dest + "\\");
        EXPECT_EQ(zip.DestDir(), dest);
        EXPECT_EQ(zip.UnZip(), 2);
        EXPECT_EQ(ReadTree(dest), c.Expected) << c.Recreate << c.RootDir;
    }
}

// Hostile names never write outside the destination.
TEST_F(ZipExtract, NamesThatClimbOutStayInsideTheDestination) {
    const std::string path =
        Archive("evil.zip",
                BuildArchive({Member("../up1.txt", "1"), Member("a/../../up2.txt", "2"), Member("..\\..\\up3.txt", "3"),
                              Member("/abs/root.txt", "4"), Member("c:/drive/d.txt", "5"), Member("c:rel.txt", "6"),
                              Member("./ok/./x.txt", "7"), Member("..", "8")}));
    // dest sits inside box, so any file that escapes the destination would show up in box next to
    // it.
    fs::create_directories(Dir / "box/dest");
    UpdaterSettings(Zip);
    std::vector<std::string> skipped;
    Zip.OnSkippingFile = [&](TObject*, TSkipReason, const std::string& fName, int, bool&) { skipped.push_back(fName); };
    // 7 of 8 members are written: ".." alone names no file and is the single skip. Inner ".."
    // parts are dropped rather than followed, and so are leading slashes and drive prefixes.
    EXPECT_EQ(UnZipTo(path, Dir / "box/dest"), 7);
    EXPECT_EQ(ReadTree(Dir / "box"), (Tree{{"dest/", ""},
                                           {"dest/up1.txt", "1"},
                                           {"dest/a/", ""},
                                           {"dest/a/up2.txt", "2"},
                                           {"dest/up3.txt", "3"},
                                           {"dest/abs/", ""},
                                           {"dest/abs/root.txt", "4"},
                                           {"dest/drive/", ""},
                                           {"dest/drive/d.txt", "5"},
                                           {"dest/rel.txt", "6"},
                                           {"dest/ok/", ""},
                                           {"dest/ok/x.txt", "7"}}));
    EXPECT_EQ(skipped.size(), 1u);
    // Nothing reaches the parent of box either.
    EXPECT_FALSE(testkit::Exists(Dir / "up1.txt"));
}

TEST_F(ZipExtract, OverwriteModes) {
    // Member dated 2025-01-12 12:00; the existing file older, the same, or newer.
    const std::string path = Archive("o.zip", BuildArchive({Member("f.txt", "new")}));
    // The date-time each Member gets by default; the read-only test expects the same value on an
    // extracted file.
    const uint32_t memberDate = 0x5A2C6000;
    struct Case {
        TUZOverwriteMode Mode;
        int64_t AgeShift;  // seconds of the existing file relative to the member
        bool Replaced;
    };
    // Existing files from 1970 and from 2117 lie outside the DOS date range.
    constexpr int64_t in1970 = -1'736'000'000, in2117 = 2'900'000'000;
    // ifNewer replaces only an existing file that is older than the member, and ifOlder only one
    // that is newer. When the times are equal, neither replaces. The 1970 and 2117 files are still
    // ordered correctly, although the DOS format cannot hold their dates.
    const Case cases[] = {
        {TUZOverwriteMode::Always, 0, true},        {TUZOverwriteMode::Never, -100, false},
        {TUZOverwriteMode::ifNewer, -100, true},    {TUZOverwriteMode::ifNewer, 0, false},
        {TUZOverwriteMode::ifNewer, 100, false},    {TUZOverwriteMode::ifOlder, 100, true},
        {TUZOverwriteMode::ifOlder, 0, false},      {TUZOverwriteMode::ifOlder, -100, false},
        {TUZOverwriteMode::ifNewer, in1970, true},  {TUZOverwriteMode::ifOlder, in1970, false},
        {TUZOverwriteMode::ifNewer, in2117, false}, {TUZOverwriteMode::ifOlder, in2117, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dest = Dir / ("o" + std::to_string(n++));
        MakeTree(dest, {{"f.txt", "old"}});
        // FileSetDate gives the existing file the member's own DOS date-time, and the shift is
        // then added on top.
        ASSERT_EQ(FileSetDate(dest + "/f.txt", static_cast<int32_t>(memberDate)), 0);
        fs::last_write_time(dest + "/f.txt", fs::last_write_time(dest + "/f.txt") + std::chrono::seconds(c.AgeShift));
        TZipReader zip;
        zip.DoAll = true;
        zip.OverwriteMode = c.Mode;
        std::vector<TSkipReason> reasons;
        zip.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string&, int, bool&) {
            reasons.push_back(reason);
        };
        zip.SetZipName(path);
        zip.SetDestDir(dest);
        // n has already been advanced, so the message shows the case number plus one.
        EXPECT_EQ(zip.UnZip(), c.Replaced ? 1 : 0) << n;
        EXPECT_EQ(testkit::ReadFile(dest + "/f.txt"), c.Replaced ? "new" : "old") << n;
        // Each refusal raises exactly one srNoOverwrite skip event, and a replacement raises none.
        EXPECT_EQ(reasons, c.Replaced ? std::vector<TSkipReason>{} : std::vector<TSkipReason>{srNoOverwrite}) << n;
    }
}

TEST_F(ZipExtract, PromptAsksTheHandlerOrTheMessageBox) {
    const std::string path = Archive("q.zip", BuildArchive({Member("dir/f.txt", "new")}));
    MakeTree(Dir / "d", {{"f.txt", "old"}});
    // The first box is answered No, the second Yes.
    auto dialogs = std::make_shared<THeadlessDialogs>(
        std::initializer_list<TDialogAnswer>{TDialogAnswer::Button(IDNO), TDialogAnswer::Button(IDYES)});
    TScopedDialogService scoped(dialogs);
    Zip.DoAll = true;
    // Without a handler, the reader's default mode asks with a message box; No leaves the file and
    // counts nothing.
    EXPECT_EQ(UnZipTo(path, Dir / "d"), 0);
    EXPECT_EQ(testkit::ReadFile(Dir / "d/f.txt"), "old");
    ASSERT_EQ(dialogs->Questions().size(), 1u);
    // The question names f.txt without "dir": RecreateDirs is off, so the member lands directly in
    // d.
    EXPECT_EQ(dialogs->Questions()[0].Text, "Replace existing file f.txt?");
    EXPECT_EQ(dialogs->Questions()[0].Title, "File Exists Alert");
    // The second run asks again and gets Yes.
    EXPECT_EQ(Zip.UnZip(), 1);
    EXPECT_EQ(testkit::ReadFile(Dir / "d/f.txt"), "new");

    // A handler answers instead and may send the file elsewhere.
    MakeTree(Dir / "e", {{"f.txt", "old"}});
    // With a handler set, no box appears, and the question count stays at 2. The handler may
    // change the target name as well as the answer.
    Zip.OnPromptForOverwrite = [&](TObject*, bool& overWriteIt, int, std::string& fName) {
        overWriteIt = true;
        fName = Dir / "e/other.txt";
    };
    EXPECT_EQ(UnZipTo(path, Dir / "e"), 1);
    // The redirected member goes to other.txt, and f.txt keeps its old text.
    EXPECT_EQ(ReadTree(Dir / "e"), (Tree{{"f.txt", "old"}, {"other.txt", "new"}}));
    EXPECT_EQ(dialogs->Questions().size(), 2u);
}

TEST_F(ZipExtract, ReadOnlyFilesAreReplacedAndReadOnlyMembersStayReadOnly) {
    ZipMember ro = Member("ro.txt", "member read-only");
    // These attributes mark the member read-only; the checks below confirm it on the extracted
    // file.
    ro.ExternalAttributes = 0x21;
    const std::string path = Archive("r.zip", BuildArchive({Member("f.txt", "new"), ro}));
    MakeTree(Dir / "d", {{"f.txt", "old"}});
    ASSERT_EQ(FileSetAttr(Dir / "d/f.txt", faReadOnly), 0);

    Zip.DoAll = true;
    Zip.OverwriteMode = TUZOverwriteMode::Always;
    std::vector<TSkipReason> reasons;
    Zip.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string&, int, bool&) {
        reasons.push_back(reason);
    };
    // ro.txt is new and gets written; writing over the read-only f.txt fails with a single
    // srCreateError.
    EXPECT_EQ(UnZipTo(path, Dir / "d"), 1);  // without ReplaceReadOnly the read-only file stays
    EXPECT_EQ(reasons, std::vector<TSkipReason>{srCreateError});
    EXPECT_EQ(testkit::ReadFile(Dir / "d/f.txt"), "old");

    Zip.ReplaceReadOnly = true;
    // With ReplaceReadOnly, both are written: the replaced file loses its read-only flag, while
    // ro.txt takes the flag from the member's attributes.
    EXPECT_EQ(Zip.UnZip(), 2);
    EXPECT_EQ(testkit::ReadFile(Dir / "d/f.txt"), "new");
    EXPECT_EQ(FileGetAttr(Dir / "d/f.txt") & faReadOnly, 0);
    EXPECT_EQ(FileGetAttr(Dir / "d/ro.txt") & faReadOnly, faReadOnly);
    // The date is the member's.
    EXPECT_EQ(static_cast<uint32_t>(FileAge(Dir / "d/ro.txt")), 0x5A2C6000u);
}

TEST_F(ZipExtract, PasswordsCheckedAndAskedAgain) {
    MakeTree(Dir / "src", {{"a.txt", "secret text a"}, {"b.txt", std::string(5000, 'b')}});
    const std::string zip = Dir / "e.zip";
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -P right " + Quote(zip) + " a.txt b.txt"), 0);

    struct Case {
        std::string Password;
        std::vector<std::string> Answers;  // handler's answers in turn; none: no handler
        int Extracted;
        int BadPasswordSkips;
    };
    // Without a handler, an empty or wrong password skips each encrypted member with
    // srBadPassword. A handler that gives the right password is asked once, and that password then
    // holds for the second member. A handler that hands back the same wrong password ends the
    // asking.
    const Case cases[] = {
        {"", {}, 0, 2},
        {"wrong", {}, 0, 2},
        {"right", {}, 2, 0},
        {"wrong", {"right"}, 2, 0},           // asked once, then the new password holds
        {"wrong", {"wrong", "wrong"}, 0, 2},  // the same password back: give up
    };
    int n = 0;
    for (const Case& c : cases) {
        TZipReader z;
        z.DoAll = true;
        z.Password = c.Password;
        size_t asked = 0;
        if (!c.Answers.empty())
            z.OnBadPassword = [&](TObject*, int, std::string& newPassword) {
                if (asked < c.Answers.size()) newPassword = c.Answers[asked];
                ++asked;
            };
        int skips = 0;
        z.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& fName, int, bool&) {
            EXPECT_EQ(reason, srBadPassword);
            EXPECT_TRUE(fName == "a.txt" || fName == "b.txt") << fName;
            ++skips;
        };
        z.SetZipName(zip);
        const std::string dest = Dir / ("p" + std::to_string(n++));
        z.SetDestDir(dest);
        EXPECT_EQ(z.UnZip(), c.Extracted) << n;
        EXPECT_EQ(skips, c.BadPasswordSkips) << n;
        EXPECT_EQ(ReadTree(dest), c.Extracted ? ReadTree(Dir / "src") : Tree{}) << n;
    }
}

TEST_F(ZipExtract, CrcMismatchDeletesTheFileAndTheRunGoesOn) {
    ZipMember bad = Member("bad.txt", "payload");
    // A CRC-32 that cannot match "payload", written into the archive's headers.
    bad.Crc = 0x12345678;
    const std::string path = Archive("crc.zip", BuildArchive({bad, Member("good.txt", "fine")}));
    int32_t calc = 0, stored = 0;
    Zip.DoAll = true;
    Zip.OnBadCRC = [&](TObject*, int32_t calculated, int32_t recorded, int) {
        calc = calculated;
        stored = recorded;
    };
    // The failed member is deleted, and the run goes on to good.txt.
    EXPECT_EQ(UnZipTo(path, Dir / "out"), 1);
    // The handler gets the CRC the reader computed from the data and the one stored in the
    // archive.
    EXPECT_EQ(static_cast<uint32_t>(calc), CrcOf("payload"));
    EXPECT_EQ(stored, 0x12345678);
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"good.txt", "fine"}}));

    // A read-only member that fails its check goes too.
    bad.ExternalAttributes = 0x21;
    TZipReader z;
    z.DoAll = true;
    z.SetZipName(Archive("crc2.zip", BuildArchive({bad})));
    z.SetDestDir(Dir / "out2");
    EXPECT_EQ(z.UnZip(), 0);
    EXPECT_EQ(ReadTree(Dir / "out2"), Tree{});
}

// A member cut by the end of the archive fails like a CRC failure (its partial file
// goes) and the run goes on; an exception that does end a run still empties FilesList.
TEST_F(ZipExtract, TruncatedDataFailsTheMemberAndExceptionsStillEmptyFilesList) {
    ZipMember cut = Member("big.bin", std::string(40000, 'q'));
    // The member claims 900,000 bytes but holds only 40,000, so reading runs off the end of the
    // archive.
    cut.CompressedSize = 900000;
    cut.UncompressedSize = 900000;
    const std::string path = Archive("t.zip", BuildArchive({Member("first.txt", "1"), cut}));
    // "*" selects every member; UnZip empties FilesList at the end of the run.
    Zip.FilesList = {"*"};
    int completed = -1;
    std::vector<int> badCrc;
    Zip.OnUnZipComplete = [&](TObject*, int fileCount) { completed = fileCount; };
    Zip.OnBadCRC = [&](TObject*, int32_t, int32_t, int index) { badCrc.push_back(index); };
    EXPECT_EQ(UnZipTo(path, Dir / "out"), 1);
    // The cut member, index 1, is reported through OnBadCRC.
    EXPECT_EQ(badCrc, std::vector<int>{1});
    EXPECT_TRUE(Zip.FilesList.empty());
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"first.txt", "1"}}));

    // A start handler that throws ends the run; FilesList is emptied all the same.
    Zip.FilesList = {"*"};
    // An exception thrown by a handler leaves UnZip unchanged and ends the run.
    Zip.OnStartUnZip = [](TObject*, int, std::string&, bool&) { throw EFatalUnzipError("stop"); };
    EXPECT_THROW(Zip.UnZip(), EFatalUnzipError);
    EXPECT_TRUE(Zip.FilesList.empty());
}

// Damaged structures: each ends in a recovery, a failed member or a clean exception,
// and nothing lands outside the destination.
TEST_F(ZipExtract, DamagedStructuresNeverEscapeOrCrash) {
    const std::vector<ZipMember> members = {Member("a.txt", "first member"), Member("b.txt", "second")};
    const std::string good = BuildArchive(members);
    // The end record is 22 bytes with no archive comment: offset +8 holds the two 16-bit entry
    // counts, and +16 holds the central directory's offset.
    const size_t end = good.size() - 22;
    auto patched = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        PatchLe32(bytes, at, value);
        return bytes;
    };
    ZipMember farAway = members[1];
    farAway.LocalOffsetOverride = 1000000;
    std::string farAwayUnnamed = BuildArchive({members[0], farAway});
    // Finds "b.txt" before the central directory (the local header's copy) and changes its first
    // letter, so the scan cannot match that header by name.
    farAwayUnnamed[farAwayUnnamed.rfind("b.txt", ReadLe32(farAwayUnnamed, farAwayUnnamed.size() - 22 + 16))] = 'c';
    ZipMember overlapping = members[1];
    overlapping.LocalOffsetOverride = 35;  // inside the first member's data
    ZipMember negative = Member("n.txt", "x");
    // Added to the header's position, this size wraps below the current offset.
    negative.CompressedSize = 0xFFFFFFF0;  // a size that would lead backwards
    ArchiveOptions noEnd;
    noEnd.WithEndRecord = false;
    ZipMember huge = Member("h.txt", "small data");
    huge.UncompressedSize = 0x7FFFFFFF;

    struct Case {
        std::string Name, Bytes;
        bool Throws;
        int Extracted;  // when it does not throw; -1: either outcome is a pass
    };
    const std::vector<Case> cases = {
        {"central offset past the end", patched(end + 16, 0x7FFFFFF0), false, 2},
        {"more entries than records", patched(end + 8, 0x00050005), false, 2},
        // The member's header is still found by its name, CRC-32 and sizes.
        {"local header past the end", BuildArchive({members[0], farAway}), false, 2},
        {"local header past the end, none of its name", farAwayUnnamed, false, 1},
        {"overlapping members", BuildArchive({members[0], overlapping}), false, -1},
        {"negative size in the scan", BuildArchive({negative, members[0]}, noEnd), false, 0},
        // Its CRC-32 matches, but 10 bytes are not the 2 GiB it declares.
        {"huge claimed size", BuildArchive({huge}), false, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string box = Dir / ("box" + std::to_string(n++));
        fs::create_directories(box + "/dest");
        TZipReader z;
        UpdaterSettings(z);
        z.IncompleteZipMode = izAssumeBad;
        z.SetZipName(Archive("damaged" + std::to_string(n) + ".zip", c.Bytes));
        z.SetDestDir(box + "/dest");
        bool threw = false;
        int extracted = -1;
        try {
            extracted = z.UnZip();
        } catch (const Exception&) {
            threw = true;
        }
        // Cases marked -1 check only that nothing escapes.
        if (c.Extracted >= 0) {
            EXPECT_EQ(threw, c.Throws) << c.Name;
            if (!c.Throws) {
                EXPECT_EQ(extracted, c.Extracted) << c.Name;
            }
        }
        // dest must be the only entry in box after any outcome.
        for (const auto& entry : fs::directory_iterator(box)) EXPECT_EQ(entry.path().filename(), "dest") << c.Name;
    }
}

TEST_F(ZipExtract, SelectionByPatternsAndDirectoryEntries) {
    const std::string path = Archive("sel.zip", BuildArchive({Member("docs/", ""), Member("docs/A.TXT", "a"),
                                                              Member("docs/b.bin", "b"), Member("top.txt", "t")}));
    struct Case {
        bool DoAll, Recreate;
        std::vector<std::string> Patterns;
        int Extracted;
        Tree Expected;
    };
    // "*.txt" matches A.TXT regardless of case, and RecreateDirs makes docs/. "docs\\*" without
    // RecreateDirs puts both files at the top. "docs\\" selects only the directory entry. DoAll
    // takes all 4, and no patterns without DoAll takes none.
    const Case cases[] = {
        {false, true, {"*.txt"}, 2, {{"docs/", ""}, {"docs/A.TXT", "a"}, {"top.txt", "t"}}},
        {false, false, {"docs\\*"}, 2, {{"A.TXT", "a"}, {"b.bin", "b"}}},
        {false, true, {"docs\\", "top.txt"}, 2, {{"docs/", ""}, {"top.txt", "t"}}},
        {true, true, {}, 4, {{"docs/", ""}, {"docs/A.TXT", "a"}, {"docs/b.bin", "b"}, {"top.txt", "t"}}},
        {false, true, {}, 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        TZipReader z;
        z.DoAll = c.DoAll;
        z.RecreateDirs = c.Recreate;
        z.FilesList = c.Patterns;
        z.SetZipName(path);
        const std::string dest = Dir / ("s" + std::to_string(n++));
        z.SetDestDir(dest);
        EXPECT_EQ(z.UnZip(), c.Extracted) << n;
        // A run that writes nothing may leave no destination folder at all.
        EXPECT_EQ(testkit::Exists(dest) ? ReadTree(dest) : Tree{}, c.Expected) << n;
        // Every run empties FilesList, whatever it selected.
        EXPECT_TRUE(z.FilesList.empty());
    }

    // Directory entries alone: nothing is selected, so not even the folders appear.
    TZipReader z;
    UpdaterSettings(z);
    z.SetZipName(Archive("dirs.zip", BuildArchive({Member("only/", ""), Member("only/sub/", "")})));
    z.SetDestDir(Dir / "dirsout");
    EXPECT_EQ(z.UnZip(), 0);
    EXPECT_EQ(ReadTree(Dir / "dirsout"), Tree{});
}

TEST_F(ZipExtract, EventsComeInOrder) {
    const std::string path =
        Archive("ev.zip", BuildArchive({Member("a.txt", std::string(40000, 'a')), Member("b.txt", "bb")}));
    std::vector<std::string> log;
    Zip.DoAll = true;
    // The info event comes first, with the member count and the total uncompressed bytes, 40,000 +
    // 2.
    Zip.OnStartUnZipInfo = [&](TObject*, int numFiles, int64_t totalBytes, bool&) {
        log.push_back("info " + std::to_string(numFiles) + " " + std::to_string(totalBytes));
    };
    Zip.OnStartUnZip = [&](TObject*, int index, std::string& fName, bool& skip) {
        log.push_back("start " + std::to_string(index));
        // The handler skips b.txt, which then raises no progress or end event, and the complete
        // event counts 1.
        skip = index == 1;
        (void)fName;
    };
    Zip.OnFilePercentDone = [&](TObject*, int percent) { log.push_back("file " + std::to_string(percent)); };
    Zip.OnTotalPercentDone = [&](TObject*, int percent) { log.push_back("total " + std::to_string(percent)); };
    Zip.OnEndUnZip = [&](TObject*, int index, const std::string&) { log.push_back("end " + std::to_string(index)); };
    Zip.OnUnZipComplete = [&](TObject*, int count) { log.push_back("complete " + std::to_string(count)); };
    EXPECT_EQ(UnZipTo(path, Dir / "out"), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"info 2 40002", "start 0", "file 82", "total 82", "file 100", "total 100",
                                             "end 0", "start 1", "complete 1"}));
    EXPECT_FALSE(testkit::Exists(Dir / "out/b.txt"));
}

TEST_F(ZipExtract, StartHandlerMaySendTheMemberElsewhere) {
    const std::string path = Archive("h.zip", BuildArchive({Member("a.txt", "A"), Member("b.txt", "B")}));
    Zip.DoAll = true;
    Zip.OnStartUnZip = [&](TObject*, int index, std::string& fName, bool&) {
        // A native path and a Windows-form one are both accepted; the missing folders are made,
        // and nothing lands in the destination.
        if (index == 0) fName = Dir / "elsewhere/deep/renamed.txt";  // a native path
        else fName = Dir.Path() + "\\win\\form\\b2.txt";             // a Windows-form one
    };
    EXPECT_EQ(UnZipTo(path, Dir / "out"), 2);
    EXPECT_EQ(testkit::ReadFile(Dir / "elsewhere/deep/renamed.txt"), "A");
    EXPECT_EQ(testkit::ReadFile(Dir / "win/form/b2.txt"), "B");
    EXPECT_EQ(ReadTree(Dir / "out"), Tree{});
}

// A NUL would end the name for the system: "a.exe<NUL>.png" would be written as
// "a.exe", a name nobody judged. Such members are creation errors, and nothing is made
// under a shorter name, neither file nor folder.
TEST_F(ZipExtract, NamesHoldingNulAreNeverCutShort) {
    const std::string path = Archive(
        "nul.zip", BuildArchive({Member(std::string("a.exe\0.png", 10), "code"), Member(std::string("d\0ir/", 5), ""),
                                 Member(std::string("e\0f/g.txt", 9), "g"), Member("ok.txt", "ok")}));
    std::vector<std::string> skipped;
    Zip.DoAll = true;
    Zip.RecreateDirs = true;
    Zip.OnSkippingFile = [&](TObject*, TSkipReason reason, const std::string& fName, int, bool&) {
        EXPECT_EQ(reason, srCreateError);
        // Keeps the text after the last forward slash, which leaves "out" and the member's name in
        // backslash form with its NUL intact.
        skipped.push_back(fName.substr(fName.find_last_of('/') + 1));
    };
    EXPECT_EQ(UnZipTo(path, Dir / "out"), 1);
    EXPECT_EQ(ReadTree(Dir / "out"), (Tree{{"ok.txt", "ok"}}));
    EXPECT_EQ(skipped, (std::vector<std::string>{std::string("out\\a.exe\0.png", 14), std::string("out\\d\0ir\\", 9),
                                                 std::string("out\\e\0f\\g.txt", 13)}));
}

// Directory entries pass their own handler before their folder is made; one it skips
// is left out without a skip event, and OnStartUnZip sees files only.
TEST_F(ZipExtract, FolderEntriesPassTheFolderHandler) {
    const std::string path =
        Archive("dirs.zip", BuildArchive({Member("keep/", ""), Member("drop/", ""), Member("file.txt", "f")}));
    std::vector<std::string> folders, files;
    Zip.DoAll = true;
    Zip.RecreateDirs = true;
    // Folder entries go to OnStartFolder with the full path and a trailing backslash; setting skip
    // leaves the folder unmade.
    Zip.OnStartFolder = [&](TObject*, int, std::string& fName, bool& skip) {
        folders.push_back(fName);
        skip = fName.find("drop") != std::string::npos;
    };
    Zip.OnStartUnZip = [&](TObject*, int, std::string& fName, bool&) { files.push_back(fName); };
    Zip.OnSkippingFile = [&](TObject*, TSkipReason, const std::string& fName, int, bool&) {
        ADD_FAILURE() << "skip event for " << fName;
    };
    // 2: the keep folder and file.txt; the skipped drop entry is not counted and raises no skip
    // event.
    EXPECT_EQ(UnZipTo(path, Dir / "out"), 2);
    EXPECT_EQ(folders, (std::vector<std::string>{(Dir / "out") + "\\keep\\", (Dir / "out") + "\\drop\\"}));
    EXPECT_EQ(files, (std::vector<std::string>{(Dir / "out") + "\\file.txt"}));
    EXPECT_TRUE(fs::is_directory(Dir / "out/keep"));
    EXPECT_FALSE(fs::exists(Dir / "out/drop"));
}

TEST_F(ZipExtract, UnknownMethodShowsTheBoxAndLeavesNoFile) {
    ZipMember odd = Member("odd.bin", "whatever");
    // A method number the reader does not handle.
    odd.Method = 9;
    auto dialogs = std::make_shared<THeadlessDialogs>();
    TScopedDialogService scoped(dialogs);
    Zip.DoAll = true;
    EXPECT_EQ(UnZipTo(Archive("m.zip", BuildArchive({odd})), Dir / "out"), 0);
    ASSERT_EQ(dialogs->Questions().size(), 1u);
    EXPECT_EQ(dialogs->Questions()[0].Text, "Unknown Compression Method");
    EXPECT_EQ(dialogs->Questions()[0].Title, "Zip Error");
    EXPECT_FALSE(testkit::Exists(Dir / "out/odd.bin"));
}

TEST_F(ZipExtract, QuestionMarkDestinationAsksForAFolder) {
    auto dialogs = std::make_shared<THeadlessDialogs>(std::initializer_list<TDialogAnswer>{
        TDialogAnswer::Choose(Dir / "chosen\\"), TDialogAnswer::Button(mrYes), TDialogAnswer::Cancel()});
    TScopedDialogService scoped(dialogs);
    Zip.SetDestDir("?");
    // The trailing backslash of the chosen path is dropped.
    EXPECT_EQ(Zip.DestDir(), Dir / "chosen");
    EXPECT_TRUE(testkit::Exists(Dir / "chosen"));  // offered and created
    EXPECT_THROW(Zip.SetDestDir("?"), EUserCanceled);
    // Cancelling throws EUserCanceled and keeps the earlier destination.
    EXPECT_EQ(Zip.DestDir(), Dir / "chosen");
}

}  // namespace
}  // namespace vrln::ziptest
