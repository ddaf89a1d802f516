// Windows paths whose names exist under another case, converted as Wine finds them;
// and the listings behind the look-ups staying true while folders change.
#include "platform/name_case.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/winpath.h"
#include "testkit/testkit.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedCurrentDir;
using testkit::ScopedPrefix;
using testkit::TempDir;
using testkit::WriteFile;

// drive_c as a product installed by a Windows installer, plus names that only a
// Linux program can make: three spellings of one name side by side.
class NameCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"Program Files/Vorlena/photo.png", "Program Files/Vorlena/Album/img001.jpg",
                                 "Dup/img.jpg", "Dup/Img.jpg", "Dup/IMG.jpg", "Pics/été.png", "Pics/Ça.png"})
            WriteFile(C(file), "x");
        fs::create_directories(C("Dup/Sub"));
        fs::create_directories(C("Dup/SUB"));
        WriteFile(C("Dup/SUB/in-upper.txt"), "x");
    }

    std::string C(const std::string& below) const { return Prefix.DriveC() + "/" + below; }

    ScopedPrefix Prefix;
};

TEST_F(NameCaseTest, WindowsPathsTakeTheSpellingOnDisk) {
    const struct {
        const char* windows;
        const char* belowDriveC;
    } cases[] = {
        // existing file and folders under another case, nested
        {"c:\\program files\\vorlena\\PHOTO.PNG", "Program Files/Vorlena/photo.png"},
        {"C:\\PROGRAM FILES\\VORLENA\\album\\IMG001.JPG", "Program Files/Vorlena/Album/img001.jpg"},
        {"c:\\program files\\vorlena\\", "Program Files/Vorlena/"},
        {"C:/Program files/VORLENA/Album", "Program Files/Vorlena/Album"},
        // what does not exist keeps the spelling given, from the first missing name on
        {"c:\\program files\\vorlena\\New Folder\\Photo.PNG", "Program Files/Vorlena/New Folder/Photo.PNG"},
        {"c:\\program files\\vorlena\\ALBUM\\New\\PHOTO.PNG", "Program Files/Vorlena/Album/New/PHOTO.PNG"},
        {"c:\\program files\\vorlena\\photo.png\\ALBUM", "Program Files/Vorlena/photo.png/ALBUM"},
        {"c:\\Temp\\vrln\\", "Temp/vrln/"},
        // names differing only by case: the exact one, else the first in byte order
        {"c:\\dup\\img.jpg", "Dup/img.jpg"},
        {"c:\\dup\\Img.jpg", "Dup/Img.jpg"},
        {"c:\\dup\\IMG.jpg", "Dup/IMG.jpg"},
        {"c:\\dup\\iMG.JPG", "Dup/IMG.jpg"},
        {"c:\\DUP\\sub\\in-upper.txt", "Dup/SUB/in-upper.txt"},
        {"c:\\DUP\\Sub\\in-upper.txt", "Dup/Sub/in-upper.txt"},
        // accented Latin letters fold as well
        {"c:\\pics\\ÉTÉ.PNG", "Pics/été.png"},
        {"c:\\PICS\\ça.PNG", "Pics/Ça.png"},
        // dots are left to the kernel; the names after them are still found
        {"c:\\program files\\vorlena\\..\\VORLENA\\.\\Photo.png", "Program Files/Vorlena/../Vorlena/./photo.png"},
        // drive letters and separators as before
        {"C:", ""},
        {"c:program files\\vorlena", "Program Files/Vorlena"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToNativePath(c.windows), std::string(c.belowDriveC).empty() ? Prefix.DriveC() : C(c.belowDriveC))
            << c.windows;
}

TEST_F(NameCaseTest, NativePathsKeepTheirExactNames) {
    EXPECT_EQ(ToNativePath(C("program files/vorlena/PHOTO.PNG")), C("program files/vorlena/PHOTO.PNG"));
    EXPECT_EQ(ToNativePath(C("Program Files\\Vorlena\\Photo.png")), C("Program Files/Vorlena/Photo.png"));
}

TEST_F(NameCaseTest, OtherDrivesRootedAndRelativePathsAreFoundToo) {
    // Z: is the root: a Windows path all the same, found ignoring case below "/".
    std::string onZ = "Z:" + Prefix.DriveC() + "/PROGRAM FILES/vorlena/Photo.png";
    EXPECT_EQ(ToNativePath(onZ), C("Program Files/Vorlena/photo.png"));

    TempDir media;
    WriteFile(media / "Pictures/Summer.jpg", "x");
    fs::create_symlink(media.Path(), Prefix.Path() + "/dosdevices/e:");
    EXPECT_EQ(ToNativePath("e:\\PICTURES\\summer.JPG"), Prefix.Path() + "/dosdevices/e:/Pictures/Summer.jpg");

    ScopedCurrentDir inDriveC(Prefix.DriveC());
    EXPECT_EQ(ToNativePath("\\dup\\img.JPG"), C("Dup/IMG.jpg"));
    // A relative path is looked up from the current folder and stays relative.
    EXPECT_EQ(ToNativePath("program files\\VORLENA\\photo.PNG"), "Program Files/Vorlena/photo.png");
}

TEST(FoldedName, FoldsCaseOfLettersOnly) {
    const struct {
        const char* a;
        const char* b;
        bool same;
        const char* why;
    } cases[] = {
        {"Photo.PNG", "photo.png", true, "ASCII"},
        {"Été.png", "été.png", true, "accented Latin"},
        {"ÇA-ŒUVRE-ÿ", "ça-œuvre-Ÿ", true, "Latin-1 and Latin Extended-A"},
        {"caf\xC3\x89", "CAF\xC3\xA9", true, "É and é"},
        {"ΣΟΦΊΑ", "σοφία", true, "other cased scripts"},
        {"photo.png", "photo.pn", false, "other names"},
        {"é", "e\xCC\x81", false, "no normalisation"},
        {"bad\xFF", "bad\xFE", false, "malformed bytes fold to themselves only"},
        {"\xC3", "\xFF\xC3", false, "a malformed byte does not fold into another name's form"},
    };
    for (const auto& c : cases) EXPECT_EQ(FoldedName(c.a) == FoldedName(c.b), c.same) << c.why;
}

// The listings behind the look-ups must follow every change, however fast.
TEST_F(NameCaseTest, EntriesMadeOrRemovedAfterALookUpAreSeenAtOnce) {
    const std::string asked = "c:\\program files\\vorlena\\Album\\NEW.TXT";
    EXPECT_EQ(ToNativePath(asked), C("Program Files/Vorlena/Album/NEW.TXT"));
    for (int i = 0; i < 300; ++i) {
        const std::string name = "made" + std::to_string(i) + ".Txt";
        WriteFile(C("Program Files/Vorlena/Album/" + name), "x");
        EXPECT_EQ(ToNativePath("c:\\program files\\vorlena\\album\\MADE" + std::to_string(i) + ".TXT"),
                  C("Program Files/Vorlena/Album/" + name));
    }
    WriteFile(C("Program Files/Vorlena/Album/new.txt"), "x");
    EXPECT_EQ(ToNativePath(asked), C("Program Files/Vorlena/Album/new.txt"));
    fs::remove(C("Program Files/Vorlena/Album/new.txt"));
    EXPECT_EQ(ToNativePath(asked), C("Program Files/Vorlena/Album/NEW.TXT"));
    // A spelling that sorts first appears: it is taken from then on.
    WriteFile(C("Program Files/Vorlena/Album/new.txt"), "x");
    WriteFile(C("Program Files/Vorlena/Album/New.txt"), "x");
    EXPECT_EQ(ToNativePath(asked), C("Program Files/Vorlena/Album/New.txt"));
}

// Members written one after another into one folder: the folders' spelling found for
// the first is used for the next ones only while nothing it was chosen from changed.
TEST_F(NameCaseTest, FolderSpellingsFoundBeforeFollowChanges) {
    const auto album = [](const std::string& name) { return "c:\\program files\\vorlena\\album\\" + name; };
    EXPECT_EQ(ToNativePath(album("NEW1.TXT")), C("Program Files/Vorlena/Album/NEW1.TXT"));
    EXPECT_EQ(ToNativePath(album("NEW2.TXT")), C("Program Files/Vorlena/Album/NEW2.TXT"));
    // A file made under a temporary name and renamed into place, and one made and
    // removed before the next look-up.
    WriteFile(C("Program Files/Vorlena/Album/.later.tmp"), "x");
    fs::rename(C("Program Files/Vorlena/Album/.later.tmp"), C("Program Files/Vorlena/Album/Later.txt"));
    WriteFile(C("Program Files/Vorlena/Album/gone.txt"), "x");
    fs::remove(C("Program Files/Vorlena/Album/gone.txt"));
    EXPECT_EQ(ToNativePath(album("LATER.TXT")), C("Program Files/Vorlena/Album/Later.txt"));
    EXPECT_EQ(ToNativePath(album("GONE.TXT")), C("Program Files/Vorlena/Album/GONE.TXT"));
    EXPECT_EQ(ToNativePath(album(".LATER.TMP")), C("Program Files/Vorlena/Album/.LATER.TMP"));
    // A folder spelt exactly as asked appears beside the one found before: it is taken.
    WriteFile(C("Program Files/Vorlena/album/mine.txt"), "x");
    EXPECT_EQ(ToNativePath(album("MINE.TXT")), C("Program Files/Vorlena/album/mine.txt"));
    EXPECT_EQ(ToNativePath(album("NEW3.TXT")), C("Program Files/Vorlena/album/NEW3.TXT"));
    fs::remove_all(C("Program Files/Vorlena/album"));
    EXPECT_EQ(ToNativePath(album("NEW3.TXT")), C("Program Files/Vorlena/Album/NEW3.TXT"));
    // The folder found is replaced by a link to another folder.
    fs::rename(C("Program Files/Vorlena/Album"), C("Program Files/Vorlena/Old"));
    WriteFile(C("Elsewhere/IMG001.JPG"), "x");
    fs::create_directory_symlink(C("Elsewhere"), C("Program Files/Vorlena/Album"));
    EXPECT_EQ(ToNativePath(album("img001.jpg")), C("Program Files/Vorlena/Album/IMG001.JPG"));
}

TEST_F(NameCaseTest, TellsWhetherTheWholePathExists) {
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {"c:\\program files\\vorlena\\PHOTO.PNG", true},
        {"c:\\program files\\vorlena\\photo.png", true},
        {"c:\\program files\\vorlena\\Album", true},
        {"c:\\program files\\vorlena\\new.png", false},
        {"c:\\program files\\missing\\photo.png", false},
        {C("Program Files/Vorlena/photo.png"), false},  // native: not looked up
    };
    for (const auto& c : cases) {
        bool exists = !c.exists;
        ToNativePath(c.path, &exists);
        EXPECT_EQ(exists, c.exists) << c.path;
        // Asked twice: the second time answers from what the first found.
        exists = !c.exists;
        ToNativePath(c.path, &exists);
        EXPECT_EQ(exists, c.exists) << c.path;
    }
}

TEST_F(NameCaseTest, FoldersRenamedOrReplacedAreLookedUpAgain) {
    EXPECT_EQ(ToNativePath("c:\\program files\\vorlena\\album\\img001.JPG"),
              C("Program Files/Vorlena/Album/img001.jpg"));
    // The product's folder goes away and another takes its place under another case.
    fs::rename(C("Program Files/Vorlena"), C("Program Files/Old"));
    WriteFile(C("Program Files/VORLENA/ALBUM/IMG001.jpg"), "x");
    EXPECT_EQ(ToNativePath("c:\\program files\\vorlena\\album\\img001.JPG"),
              C("Program Files/VORLENA/ALBUM/IMG001.jpg"));
    // The same through folders made and removed by the platform layer itself.
    ASSERT_TRUE(ForceDirectories("c:\\Program Files\\Vorlena2\\Sub"));
    EXPECT_EQ(ToNativePath("c:\\PROGRAM FILES\\vorlena2\\sub\\x"), C("Program Files/Vorlena2/Sub/x"));
    ASSERT_TRUE(RemoveDir("c:\\PROGRAM FILES\\vorlena2\\SUB"));
    EXPECT_FALSE(fs::exists(C("Program Files/Vorlena2/Sub")));
    ASSERT_TRUE(CreateDir("c:\\program files\\vorlena2\\SUB"));
    EXPECT_EQ(ToNativePath("c:\\program files\\vorlena2\\sub"), C("Program Files/Vorlena2/SUB"));
}

// The folders above the prefix's drive are watched, or checked where a link is on the
// way: however the path to the drive comes to lead elsewhere, the new one is read.
TEST(NameCase, ADriveWhosePathLeadsElsewhereIsReadAnew) {
    const struct {
        const char* how;
        const char* linkedAs;  // the prefix is reached through this link, when given
        void (*change)(const TempDir& home);
    } cases[] = {
        {"a folder above the prefix renamed", nullptr,
         [](const TempDir& home) { fs::rename(home / "up", home / "up-old"); }},
        {"a folder above the prefix removed", nullptr, [](const TempDir& home) { fs::remove_all(home / "up"); }},
        {"the link on the way pointed elsewhere", "up/linked",
         [](const TempDir& home) {
             fs::remove(home / "up/linked");
             fs::create_directory_symlink(home / "other", home / "up/linked");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir home;
        WriteFile(home / "up/pfx/drive_c/Data/a.txt", "x");
        std::string prefix = home / "up/pfx";
        if (c.linkedAs) {
            fs::create_directory_symlink(home / "up/pfx", home / c.linkedAs);
            prefix = home / c.linkedAs;
        }
        testkit::ScopedEnv prefixSetting("WINEPREFIX", prefix);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ToNativePath("c:\\DATA\\A.TXT"), prefix + "/drive_c/Data/a.txt");
        c.change(home);
        WriteFile(c.linkedAs ? home / "other/drive_c/dAtA/A.txt" : prefix + "/drive_c/DaTa/A.txt", "x");
        EXPECT_EQ(ToNativePath("c:\\DATA\\A.TXT"),
                  prefix + (c.linkedAs ? "/drive_c/dAtA/A.txt" : "/drive_c/DaTa/A.txt"));
    }
}

TEST(NameCase, APrefixMovedAsAWholeIsNotMistakenForTheNewOne) {
    TempDir home;
    testkit::ScopedEnv prefix("WINEPREFIX", home / "pfx");
    WriteFile(home / "pfx/drive_c/Data/a.txt", "x");
    EXPECT_EQ(ToNativePath("c:\\DATA\\A.TXT"), home / "pfx/drive_c/Data/a.txt");
    EXPECT_EQ(ToNativePath("c:\\OTHER\\B.TXT"), home / "pfx/drive_c/OTHER/B.TXT");
    // The prefix's own folder is renamed (nothing watched there) and a new one made.
    fs::rename(home / "pfx", home / "old");
    WriteFile(home / "pfx/drive_c/Other/b.txt", "x");
    EXPECT_EQ(ToNativePath("c:\\OTHER\\B.TXT"), home / "pfx/drive_c/Other/b.txt");
    EXPECT_EQ(ToNativePath("c:\\DATA\\A.TXT"), home / "pfx/drive_c/DATA/A.TXT");
}

}  // namespace
}  // namespace vrln
