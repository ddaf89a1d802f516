// Archives split over numbered part files, made by zip -s: the member data, a member
// and the central directory cut by the end of a part, and the part names of both
// conventions the default next-disk handler knows. The same parts also play a set of
// removable disks, each holding its part under the archive's name.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "kit/file_tree.h"
#include "kit/real_tools.h"
#include "kit/sample_data.h"
#include "platform/dialogs.h"
#include "platform/drives.h"
#include "testkit/testkit.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln::ziptest {
namespace {

namespace fs = std::filesystem;

class DiskSet : public ::testing::Test {
protected:
    void SetUp() override {
        // A big incompressible member spans several parts; many long names make the
        // central directory itself longer than a part.
        Files["big.bin"] = RandomBytes(300000, 17);
        for (int i = 0; i < 900; ++i) {
            const std::string name = "many/a-rather-long-file-name-to-fill-the-central-directory-" + std::to_string(i);
            Files[name + ".txt"] = "file " + std::to_string(i) + "\n";
        }
        MakeTree(Dir / "src", Files);
        ASSERT_EQ(Shell("cd " + Quote(Dir / "src") + " && zip -q -r -s 64k " + Quote(Dir / "set.zip") + " ."), 0);
        ASSERT_TRUE(fs::exists(Dir / "set.z05"));  // the set really has several parts
        for (const auto& entry : fs::directory_iterator(Dir.Path()))
            if (entry.path().extension().string().starts_with(".z") && entry.path().extension() != ".zip") ++PartCount;
    }

    std::string Part(int n, const char* format) {
        char extension[16];
        std::snprintf(extension, sizeof extension, format, n);
        return Dir / (std::string("set") + extension);
    }

    int Extract(const std::string& dest) {
        TZipReader zip;
        zip.RecreateDirs = true;
        zip.OverwriteMode = TUZOverwriteMode::Always;
        zip.DoAll = true;
        zip.SetZipName(Dir / "set.zip");
        zip.SetDestDir(dest);
        return zip.UnZip();
    }

    void ExpectExtractedTree(const std::string& dest) {
        auto tree = ReadTree(dest);
        tree.erase("many/");
        EXPECT_EQ(tree.size(), Files.size());
        EXPECT_TRUE(tree == Files);
    }

    testkit::TempDir Dir;
    std::map<std::string, std::string> Files;
    int PartCount = 0;
};

TEST_F(DiskSet, ExtractsSplitPartsUnderTheirOwnNames) {
    EXPECT_EQ(Extract(Dir / "out"), int(Files.size()) + 1);  // the folder "many/" counts too
    ExpectExtractedTree(Dir / "out");
}

TEST_F(DiskSet, ExtractsPartsRenamedToThreeDigitNumbers) {
    struct Case {
        const char* Name;
        bool LastDiskNumberedToo;
    };
    for (const Case c : {Case{"last disk only as .zip", false}, Case{"every disk numbered", true}}) {
        SCOPED_TRACE(c.Name);
        for (int n = 1; n <= PartCount; ++n) fs::copy_file(Part(n, ".z%02d"), Part(n, ".%03d"));
        if (c.LastDiskNumberedToo) fs::copy_file(Dir / "set.zip", Part(PartCount + 1, ".%03d"));
        for (int n = 1; n <= PartCount; ++n) fs::rename(Part(n, ".z%02d"), Dir / ("saved" + std::to_string(n)));
        Extract(Dir / c.Name);
        ExpectExtractedTree(Dir / c.Name);
        for (int n = 1; n <= PartCount; ++n) fs::rename(Dir / ("saved" + std::to_string(n)), Part(n, ".z%02d"));
        for (int n = 1; n <= PartCount + 1; ++n) fs::remove(Part(n, ".%03d"));
    }
}

// Nobody cancelled anything: the message names the part that is not there.
TEST_F(DiskSet, AMissingPartEndsTheRunNamingTheMissingFile) {
    fs::remove(Part(3, ".z%02d"));
    try {
        Extract(Dir / "out");
        ADD_FAILURE() << "no exception";
    } catch (const EMissingDisk& e) {
        EXPECT_NE(e.Message().find("Cannot find disk 3 of the split archive: "), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(".003"), std::string::npos) << e.Message();
    }
}

// Drive A: is removable and its "disk" is a folder linked from the prefix; the user
// answering the prompt for disk N is played by copying part N in under the archive's
// name and giving the drive the label the set's tools write ("...NNN").
class RemovableDiskSet : public DiskSet {
protected:
    class DiskDrive : public TDialogService {
    public:
        explicit DiskDrive(RemovableDiskSet& set) : FSet(set) {}
        TDialogAnswer Ask(const TDialogQuestion& question) override {
            Prompts.push_back(question.Text);
            int disk = 0;
            if (std::sscanf(question.Text.c_str(), "Please insert disk %d", &disk) != 1) return TDialogAnswer::Cancel();
            if (WrongDiskFirst-- > 0) return TDialogAnswer::Button(IDOK);  // nothing changed in the drive
            if (CancelAtDisk == disk) return TDialogAnswer::Button(IDCANCEL);
            FSet.Insert(disk);
            return TDialogAnswer::Button(IDOK);
        }
        void CursorChanged(TCursor) override {}

        std::vector<std::string> Prompts;
        int WrongDiskFirst = 0;
        int CancelAtDisk = 0;

    private:
        RemovableDiskSet& FSet;
    };

    void SetUp() override {
        DiskSet::SetUp();
        fs::create_directories(Floppy);
        fs::create_directory_symlink(Floppy, Prefix.Path() + "/dosdevices/a:");
        Insert(PartCount + 1);  // the set is opened from its last disk
    }
    void TearDown() override { ClearDriveOverrides(); }

    void Insert(int disk) {
        const std::string part = disk <= PartCount ? Part(disk, ".z%02d") : Dir / "set.zip";
        fs::copy_file(part, Floppy + "/set.zip", fs::copy_options::overwrite_existing);
        char label[16];
        std::snprintf(label, sizeof label, "PICS%03d", disk);
        SetDriveOverride('A', TDriveOverride{DRIVE_REMOVABLE, label});
    }

    int ExtractFromDrive(const std::string& dest) {
        TZipReader zip;
        zip.RecreateDirs = true;
        zip.OverwriteMode = TUZOverwriteMode::Always;
        zip.DoAll = true;
        zip.SetZipName("A:\\set.zip");
        zip.SetDestDir(dest);
        const int extracted = zip.UnZip();
        EXPECT_EQ(zip.GetDiskSetMode(), dsRemovableDisks);
        return extracted;
    }

    testkit::ScopedPrefix Prefix;
    std::string Floppy = Dir / "floppy";
    std::shared_ptr<DiskDrive> Drive = std::make_shared<DiskDrive>(*this);
    TScopedDialogService Dialogs{Drive};
};

TEST_F(RemovableDiskSet, AsksForEachDiskAndExtractsTheWholeSet) {
    EXPECT_EQ(ExtractFromDrive(Dir / "out"), int(Files.size()) + 1);
    ExpectExtractedTree(Dir / "out");
    // The directory's first disk is asked for first, then the members' from disk 1.
    EXPECT_NE(std::find(Drive->Prompts.begin(), Drive->Prompts.end(), "Please insert disk 1 of the multi-disk set."),
              Drive->Prompts.end());
}

TEST_F(RemovableDiskSet, ADiskWithTheWrongLabelIsAskedForAgain) {
    Drive->WrongDiskFirst = 1;
    EXPECT_EQ(ExtractFromDrive(Dir / "out"), int(Files.size()) + 1);
    ExpectExtractedTree(Dir / "out");
    ASSERT_GE(Drive->Prompts.size(), 2u);
    EXPECT_EQ(Drive->Prompts[0], Drive->Prompts[1]) << "the same disk is asked for until its label fits";
}

TEST_F(RemovableDiskSet, CancellingThePromptEndsTheRun) {
    Drive->CancelAtDisk = 2;
    try {
        ExtractFromDrive(Dir / "out");
        ADD_FAILURE() << "no exception";
    } catch (const EUserCanceled& e) {
        EXPECT_EQ(e.Message(), "User canceled loading new disk.");
    }
}

}  // namespace
}  // namespace vrln::ziptest
