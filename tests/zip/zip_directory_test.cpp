/*
 * Tests how TZipReader reads an archive's directory. Each test builds an archive, with the
 * Info-ZIP zip tool through Shell or with BuildArchive and WriteArchive, and points a reader at it
 * through SetZipName. It then checks the entry list, the comments, the sort view, the Rebuilt flag
 * and the errors. The fixture's Open sets the name and IncompleteZipMode, then opens and closes
 * the file; the tests read entries only after CloseArchive, so the directory outlives the open
 * file. Recovery cases (no end record, clashing offsets, a program prefix) expect Rebuilt to be
 * true, and intact archives expect it false.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "kit/zip_builder.h"
#include "platform/dialogs.h"
#include "support/object_list.h"
#include "testkit/testkit.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln::ziptest {
namespace {

// Lists full names in the order the reader presents them, so the result follows the current sort
// view; directories end in a backslash, e.g. "b\\two.txt".
std::vector<std::string> Names(TZipReader& zip) {
    std::vector<std::string> names;
    for (int i = 0; i < zip.Count(); ++i) names.push_back(zip.Entry(i).Directory() + zip.Entry(i).FileName());
    return names;
}

// Gives each test a fresh temporary directory and one reader, which later calls reuse with its
// directory and options intact.
class ZipDirectory : public ::testing::Test {
protected:
    // Opens Path with the given mode and reads its directory.
    void Open(const std::string& path, TIncompleteZipMode mode = izAssumeMulti) {
        Zip.SetZipName(path);
        Zip.IncompleteZipMode = mode;
        // Open and close at once: the entries read at open stay available after CloseArchive, and
        // every test relies on that.
        Zip.OpenArchive();
        Zip.CloseArchive();
    }

    testkit::TempDir Dir;
    TZipReader Zip;
};

TEST_F(ZipDirectory, ReadsInfoZipArchiveWithComments) {
    MakeTree(Dir / "src", {{"b/two.txt", "2"}, {"a.txt", "one"}, {"c/", ""}});
    const std::string zip = Dir / "c.zip";
    // With -r, zip also stores the directory entries b/ and c/ on its own, which is why "b\\"
    // shows up although only b/two.txt was written.
    ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r " + Quote(zip) + " a.txt b c"), 0);
    // -z takes the archive comment from standard input; the expected ArchiveComment has no
    // trailing newline.
    ASSERT_EQ(Shell("cd " + Quote(Dir.Path()) + " && printf 'archive note\\n' | zip -q -z c.zip"), 0);
    // -c sets the comment of the named entry, here a.txt only, so entry 2 keeps an empty comment.
    ASSERT_EQ(Shell("cd " + Quote(Dir.Path()) + " && printf 'about a\\n' | zip -q -c c.zip a.txt"), 0);

    Open(zip);
    // Stored forward slashes come back as backslashes, and the order is the archive's own.
    EXPECT_EQ(Names(Zip), (std::vector<std::string>{"a.txt", "b\\", "b\\two.txt", "c\\"}));
    // EntryFileName drops the directory part: entry 2 is b\two.txt.
    EXPECT_EQ(Zip.EntryFileName(2), "two.txt");
    EXPECT_EQ(Zip.ArchiveComment(), "archive note");
    EXPECT_EQ(Zip.EntryComment(0), "about a");
    EXPECT_EQ(Zip.EntryComment(2), "");
    // False because the central directory was read as it stands, without a scan of local headers.
    EXPECT_FALSE(Zip.Rebuilt());
    // Index 4 equals Count, one past the last entry; the inner catch checks the message and
    // rethrows so that EXPECT_THROW still sees EListError.
    EXPECT_THROW(
        {
            try {
                Zip.EntryFileName(4);
            } catch (const EListError& e) {
                EXPECT_STREQ(e.what(), "Index 4 is out of range");
                throw;
            }
        },
        EListError);
}

TEST_F(ZipDirectory, SortModesOrderTheView) {
    // Builds a member whose declared uncompressed size and DOS date-time are set apart from its
    // data, so size, date and ratio can be ordered freely.
    auto m = [](std::string name, int size, uint32_t date, std::string data) {
        ZipMember r = Member(std::move(name), std::move(data));
        r.UncompressedSize = size;
        r.DosDateTime = date;
        return r;
    };
    // Three date-time values that rise as raw numbers, d1 < d2 < d3.
    const uint32_t d1 = 0x5A2C6000, d2 = 0x5A2D6000, d3 = 0x5A2E6000;
    // Sizes: compressed = data length; ratios 50, 25, 100.
    const std::string path = WriteArchive(
        Dir.Path(), "s.zip",
        BuildArchive({m("zeta/B.txt", 20, d2, std::string(10, 'x')), m("Alpha/c.txt", 80, d3, std::string(20, 'y')),
                      m("beta/a.txt", 5, d1, std::string(5, 'z'))}));
    struct Case {
        TZipSortMode Mode;
        std::vector<std::string> Expected;
    };
    // Alpha has the largest sizes and the newest date, so it leads every size and date order.
    // ByRate puts beta (5 of 5) first and Alpha (20 of 80) last. ByFileName puts a.txt before
    // B.txt, so letter case is ignored.
    const Case cases[] = {
        {TZipSortMode::ByNone, {"zeta\\B.txt", "Alpha\\c.txt", "beta\\a.txt"}},
        {TZipSortMode::ByName, {"Alpha\\c.txt", "beta\\a.txt", "zeta\\B.txt"}},
        {TZipSortMode::ByFileName, {"beta\\a.txt", "zeta\\B.txt", "Alpha\\c.txt"}},
        {TZipSortMode::ByDirectoryName, {"Alpha\\c.txt", "beta\\a.txt", "zeta\\B.txt"}},
        {TZipSortMode::ByDate, {"Alpha\\c.txt", "zeta\\B.txt", "beta\\a.txt"}},
        {TZipSortMode::ByCompressedSize, {"Alpha\\c.txt", "zeta\\B.txt", "beta\\a.txt"}},
        {TZipSortMode::ByUnCompressedSize, {"Alpha\\c.txt", "zeta\\B.txt", "beta\\a.txt"}},
        {TZipSortMode::ByRate, {"beta\\a.txt", "zeta\\B.txt", "Alpha\\c.txt"}},
    };
    Open(path);
    for (const Case& c : cases) {
        // SetSortView reorders the entries already read, with no new read of the directory.
        Zip.SetSortView(c.Mode);
        EXPECT_EQ(Names(Zip), c.Expected) << static_cast<int>(c.Mode);
    }
    // Writing the property alone takes effect at the next directory read.
    Zip.SetSortView(TZipSortMode::ByNone);
    Zip.SortMode = TZipSortMode::ByName;
    // The view is still unsorted, because only the property was written.
    EXPECT_EQ(Names(Zip)[0], "zeta\\B.txt");
    // Clearing the name first makes the next Open read the directory anew instead of keeping the
    // cached one.
    Zip.SetZipName("");
    Open(path);
    EXPECT_EQ(Names(Zip)[0], "Alpha\\c.txt");
}

TEST_F(ZipDirectory, EmptyAndTinyFiles) {
    // A zero-byte file gives an empty list with no exception.
    Open(WriteArchive(Dir.Path(), "empty.zip", ""));
    EXPECT_EQ(Zip.Count(), 0);
    // A four-byte file is too short for a directory and, under the default izAssumeMulti, throws
    // EIncompleteZip.
    EXPECT_THROW(Open(WriteArchive(Dir.Path(), "tiny.zip", "PK\x05\x06")), EIncompleteZip);
}

TEST_F(ZipDirectory, MissingEndRecordFollowsTheIncompleteMode) {
    ArchiveOptions noEnd;
    noEnd.WithEndRecord = false;
    const std::string path =
        WriteArchive(Dir.Path(), "cut.zip", BuildArchive({Member("a.txt", "aaa"), Member("d/b.txt", "bb")}, noEnd));
    struct Case {
        TIncompleteZipMode Mode;
        std::string Error;
    };
    // Each mode that does not rebuild throws with its own message.
    const Case cases[] = {{izAssumeMulti, "Incomplete Zip File"}, {izAssumeNotAZip, "Not a valid zip file!"}};
    for (const Case& c : cases) {
        // A fresh reader for each case, so no cached directory carries over from the previous
        // mode.
        TZipReader zip;
        zip.SetZipName(path);
        zip.IncompleteZipMode = c.Mode;
        try {
            zip.OpenArchive();
            ADD_FAILURE() << "no exception for mode " << c.Mode;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.Error);
        }
    }

    // izAssumeBad scans the local headers instead of throwing and rebuilds the list.
    Open(path, izAssumeBad);
    EXPECT_TRUE(Zip.Rebuilt());
    EXPECT_EQ(Names(Zip), (std::vector<std::string>{"a.txt", "d\\b.txt"}));
    // The central records behind the members were merged in: the attributes are theirs.
    EXPECT_EQ(Zip.Entry(0).ExternalAttributes, 0x20);

    // The handler may choose the mode.
    TZipReader handled;
    // The handler gets the mode by reference; the value it sets is used for this read and stays in
    // IncompleteZipMode afterwards.
    handled.OnInCompleteZip = [](TObject*, TIncompleteZipMode& mode) { mode = izAssumeBad; };
    handled.SetZipName(path);
    // ReadArchive alone is enough to read the directory here.
    handled.ReadArchive();
    EXPECT_EQ(handled.Count(), 2);
    EXPECT_EQ(handled.IncompleteZipMode, izAssumeBad);
}

TEST_F(ZipDirectory, GarbageWithoutMembersIsNotAZipAndForgetsTheName) {
    // 5,000 random bytes hold no member the scan can find.
    const std::string path = WriteArchive(Dir.Path(), "junk.zip", RandomBytes(5000, 3));
    Zip.SetZipName(path);
    Zip.IncompleteZipMode = izAssumeBad;
    // Even izAssumeBad gives up; the reader then clears ZipName and leaves no entries.
    EXPECT_THROW(Zip.ReadArchive(), EBadZipFile);
    EXPECT_EQ(Zip.ZipName(), "");
    EXPECT_EQ(Zip.Count(), 0);
}

TEST_F(ZipDirectory, RecoveryScanSkipsTheProgramPartOfExeFilesOnly) {
    // A decoy local header inside the first 14,000 bytes, the real members after them.
    ArchiveOptions options;
    options.WithEndRecord = false;
    // With neither an end record nor a central directory, only the local-header scan can find
    // members.
    options.WithCentralDirectory = false;
    std::string prefix(15000, '\0');
    const std::string decoy = BuildArchive({Member("decoy.txt", "d")}, options);
    prefix.replace(100, decoy.size(), decoy);
    options.Prefix = prefix;
    const std::string bytes = BuildArchive({Member("real.txt", "r")}, options);
    // The names differ only in extension; both .EXE and .exe skip the program part, so the
    // extension is compared without regard to case.
    for (const std::string name : {"sfx.EXE", "sfx.exe", "sfx.zip"}) {
        TZipReader zip;
        zip.SetZipName(WriteArchive(Dir.Path(), name, bytes));
        zip.IncompleteZipMode = izAssumeBad;
        zip.OpenArchive();
        const bool exe = name != "sfx.zip";
        ASSERT_EQ(zip.Count(), 1) << name;
        EXPECT_EQ(zip.EntryFileName(0), exe ? "real.txt" : "decoy.txt") << name;
    }
}

TEST_F(ZipDirectory, DuplicateLocalOffsetsFallBackToTheScan) {
    ZipMember second = Member("b.txt", "bbbb");
    second.LocalOffsetOverride = 0;  // claims the first member's header
    const std::string path = WriteArchive(Dir.Path(), "dup.zip", BuildArchive({Member("a.txt", "aaa"), second}));
    // Open uses the default izAssumeMulti, yet the clash of offsets makes the reader drop the
    // central directory and scan.
    Open(path);
    EXPECT_TRUE(Zip.Rebuilt());
    ASSERT_EQ(Zip.Count(), 2);
    // Both members are back, each at its own header; the second is b.txt.
    EXPECT_EQ(Zip.Entry(0).LocalHeaderOffset, 0u);
    // 30 bytes of local header, plus the 5-byte name "a.txt", plus 3 data bytes, gives 38.
    EXPECT_EQ(Zip.Entry(1).LocalHeaderOffset, 30u + 5 + 3);
    EXPECT_EQ(Zip.Entry(1).FileName(), "b.txt");
    EXPECT_EQ(Zip.Entry(1).CompressedSize, 4);
}

TEST_F(ZipDirectory, CentralRecordsReadTheSameWithOrWithoutExtraPadding) {
    std::vector<ZipMember> members = {Member("one", "1"), Member("two", "22"), Member("three", "333")};
    // A 9-byte extra field on the first record and 4 zero bytes on the third; "two" has none.
    members[0].CentralExtra = std::string("\x55\x54\x05\x00\x01\x00\x00\x00\x00", 9);
    members[2].CentralExtra = std::string(4, '\0');
    // Both layouts must give the same names without falling back to the scan.
    for (bool pad : {false, true}) {
        ArchiveOptions options;
        options.PadAfterCentralExtra = pad;
        TZipReader zip;
        zip.SetZipName(WriteArchive(Dir.Path(), pad ? "pad.zip" : "plain.zip", BuildArchive(members, options)));
        zip.OpenArchive();
        EXPECT_FALSE(zip.Rebuilt());
        EXPECT_EQ(Names(zip), (std::vector<std::string>{"one", "two", "three"})) << pad;
        // Without padding the extra length proves wrong at the look-ahead and is dropped.
        EXPECT_EQ(zip.Entry(0).CentralExtraLength, pad ? 9 : 0);
    }
}

TEST_F(ZipDirectory, SideFileHoldsTheDirectoryOfAnArchiveWithoutOne) {
    const std::string whole = BuildArchive({Member("a.txt", "aaa"), Member("sub/b.txt", "bb")});
    // Two 30-byte local headers, names of 5 and 9 bytes and data of 3 and 2 bytes: 60 + 5 + 3 + 9
    // + 2 = 79, where the central directory starts.
    const size_t centralAt = 2 * 30 + 5 + 3 + 9 + 2;
    WriteArchive(Dir.Path(), "set.zip", whole.substr(0, centralAt));
    // The rest (central records and end record) goes to a side file with the same base name and
    // the .zfc extension.
    WriteArchive(Dir.Path(), "set.zfc", whole.substr(centralAt));
    Open(Dir / "set.zip");
    EXPECT_FALSE(Zip.Rebuilt());
    EXPECT_EQ(Names(Zip), (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
    // 38 = 30 + 5 + 3: b's header follows a's data, an offset within set.zip itself.
    EXPECT_EQ(Zip.Entry(1).LocalHeaderOffset, 38u);

    // Members are then extracted from the archive itself.
    Zip.DoAll = true;
    Zip.RecreateDirs = true;
    Zip.SetDestDir(Dir / "out");
    EXPECT_EQ(Zip.UnZip(), 2);
    EXPECT_EQ(testkit::ReadFile(Dir / "out/sub/b.txt"), "bb");
}

TEST_F(ZipDirectory, DirectoryIsCachedUntilTheArchiveChanges) {
    const std::string path = WriteArchive(Dir.Path(), "c.zip", BuildArchive({Member("first", "1")}));
    Open(path);
    ASSERT_EQ(Names(Zip), std::vector<std::string>{"first"});

    // The same name in other letter case keeps the directory.
    std::string upper = path;
    // The last five characters "c.zip" become "C.ZIP"; Count stays 1 because the directory is
    // kept.
    upper.replace(upper.size() - 5, 5, "C.ZIP");
    Zip.SetZipName(upper);
    EXPECT_EQ(Zip.Count(), 1);
    Zip.SetZipName(path);

    WriteArchive(Dir.Path(), "c.zip", BuildArchive({Member("second", "2"), Member("third", "3")}));
    // Moves the write time 10 seconds on, so the change shows in the file time as well as in the
    // content.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
    Zip.OpenArchive();
    EXPECT_EQ(Names(Zip), (std::vector<std::string>{"second", "third"}));
}

TEST_F(ZipDirectory, QuestionMarkNameAsksTheFileDialog) {
    const std::string path = WriteArchive(Dir.Path(), "pick.zip", BuildArchive({Member("x", "1")}));
    auto dialogs = std::make_shared<THeadlessDialogs>();
    // Answers are taken in queue order: the first picks the archive, the second cancels.
    dialogs->Push(TDialogAnswer::Choose(path));
    dialogs->Push(TDialogAnswer::Cancel());
    TScopedDialogService scoped(dialogs);

    // A name ending in "?" opens the dialog in the folder before it, with a trailing backslash.
    Zip.SetZipName(Dir.Path() + "\\?");
    EXPECT_EQ(Zip.ZipName(), path);
    ASSERT_EQ(dialogs->Questions().size(), 1u);
    EXPECT_EQ(dialogs->Questions()[0].Title, "Open a Zip File");
    EXPECT_EQ(dialogs->Questions()[0].InitialDir, Dir.Path() + "\\");

    try {
        // A bare "?" starts the dialog at "C:\\"; cancelling throws EUserCanceled and keeps the
        // earlier name.
        Zip.SetZipName("?");
        ADD_FAILURE() << "cancel not raised";
    } catch (const EUserCanceled& e) {
        EXPECT_STREQ(e.what(), "User canceled setting zip file name.");
    }
    EXPECT_EQ(Zip.ZipName(), path);
    EXPECT_EQ(dialogs->Questions()[1].InitialDir, "C:\\");
}

}  // namespace
}  // namespace vrln::ziptest
