// Names the prefix spells in another case than the update does: the registry's path
// of the product, the temporary folder, the archive's members. After the run, a
// Windows program run by Debian's Wine (the product's own reader) reads the new
// content under every spelling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/updater_program.h"
#include "testkit/testkit.h"
#include "updater_fixture.h"

namespace vrln {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::WriteFile;

bool WineInstalled() { return std::system("command -v wine >/dev/null 2>&1") == 0; }

// Runs a Windows program with Debian's Wine in Prefix and returns what it printed.
// The first start in a fresh prefix sets the prefix up, which takes a while: the
// time-out is generous. No display, no Mono or Gecko installers, no debug output.
std::string Wine(const std::string& Prefix, const std::string& Arguments) {
    const std::string shell = "cd / && env -u DISPLAY WINEPREFIX='" + Prefix +
                              "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' timeout 900 wine " + Arguments +
                              " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(shell.c_str(), "r"), ::pclose);
    if (!pipe) return "(wine did not start)";
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// Waits until the prefix's Wine server has ended, which writes the registry to disk.
void WaitForWineServer(const std::string& Prefix) {
    const std::string shell = "WINEPREFIX='" + Prefix + "' timeout 120 wineserver -w >/dev/null 2>&1";
    std::system(shell.c_str());
}

// Stops the prefix's Wine server before the test's folders go.
void StopWine(const std::string& Prefix) {
    const std::string shell = "WINEPREFIX='" + Prefix + "' timeout 120 wineserver -k >/dev/null 2>&1; WINEPREFIX='" +
                              Prefix + "' timeout 120 wineserver -w >/dev/null 2>&1";
    std::system(shell.c_str());
}

class NamesInAnotherCaseTest : public UpdaterTest {
protected:
    void TearDown() override {
        if (WineStarted) StopWine(Prefix.Path());
        UpdaterTest::TearDown();
    }
    bool WineStarted = false;
};

TEST_F(NamesInAnotherCaseTest, WineReadsTheNewFilesUnderEverySpellingAfterAnUpdate) {
    if (!WineInstalled()) GTEST_SKIP() << "wine is not installed";
    WriteFile(InstallDir() + "/photo.png", "old photo");
    WriteFile(InstallDir() + "/Album/img001.jpg", "old image");
    fs::create_directories(Prefix.DriveC() + "/TEMP");
    // A real prefix, made by Wine around the product's folder, whose registry names
    // the product in another case than its folder has, written by Wine itself.
    fs::remove(Prefix.Path() + "/system.reg");
    // Wine makes the drive links only in a prefix without dosdevices.
    fs::create_directory_symlink("../drive_c", Prefix.Path() + "/dosdevices/c:");
    fs::create_directory_symlink("/", Prefix.Path() + "/dosdevices/z:");
    WineStarted = true;
    Wine(Prefix.Path(),
         "reg add 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe' "
         "/ve /d 'c:\\program files\\vorlena\\TESMIR20.EXE' /f");
    WaitForWineServer(Prefix.Path());
    AddArchive("pictures.zip", {{"Photo.PNG", "new photo"}, {"ALBUM/IMG001.JPG", "new image"}});
    StartServer();

    const UpdateOutcome outcome = Run();
    ASSERT_EQ(outcome.Boxes.size(), 1u);
    EXPECT_EQ(Describe(outcome.Boxes[0]), "Information: La mise à jour a été effectuée.");
    // One file per name, with the spelling it had.
    EXPECT_FALSE(fs::exists(InstallDir() + "/Photo.PNG"));
    EXPECT_FALSE(fs::exists(InstallDir() + "/ALBUM"));
    EXPECT_EQ(ReadFile(InstallDir() + "/photo.png"), "new photo");
    EXPECT_EQ(ReadFile(InstallDir() + "/Album/img001.jpg"), "new image");
    EXPECT_TRUE(fs::exists(RecordFile()));
    // The temporary folder "c:\temp\vrln\" was made, and removed, inside TEMP.
    EXPECT_TRUE(fs::is_directory(Prefix.DriveC() + "/TEMP"));
    EXPECT_FALSE(fs::exists(Prefix.DriveC() + "/temp"));

    const struct {
        const char* path;
        const char* content;
    } reads[] = {
        {"'C:\\Program Files\\Vorlena\\photo.png'", "new photo"},
        {"'C:\\Program Files\\Vorlena\\Photo.PNG'", "new photo"},
        {"'C:\\Program Files\\Vorlena\\Album\\img001.jpg'", "new image"},
        {"'c:\\program files\\vorlena\\ALBUM\\IMG001.JPG'", "new image"},
    };
    for (const auto& read : reads) {
        const std::string printed = Wine(Prefix.Path(), std::string("cmd /c type ") + read.path);
        EXPECT_NE(printed.find(read.content), std::string::npos) << read.path << " printed: " << printed;
        EXPECT_EQ(printed.find("old"), std::string::npos) << read.path << " printed: " << printed;
    }
}

TEST_F(NamesInAnotherCaseTest, RegistryValueInAnotherCaseFindsTheInstallation) {
    AddArchive("a.zip", {{"A.TXT", "new"}});
    StartServer();
    for (const char* registered :
         {"c:\\program files\\vorlena\\TESMIR20.EXE", "C:\\PROGRAM FILES\\VORLENA\\tesmir20.exe"}) {
        RegisterProduct(registered);
        WriteFile(InstallDir() + "/a.txt", "old");
        fs::remove(RecordFile());
        const UpdateOutcome outcome = Run();
        ASSERT_EQ(outcome.Boxes.size(), 1u) << registered;
        EXPECT_EQ(Describe(outcome.Boxes[0]), "Information: La mise à jour a été effectuée.") << registered;
        // Installed into the folder as it is spelt, the record beside it.
        EXPECT_EQ(ReadFile(InstallDir() + "/a.txt"), "new") << registered;
        EXPECT_FALSE(fs::exists(InstallDir() + "/A.TXT")) << registered;
        EXPECT_TRUE(fs::exists(RecordFile())) << registered;
    }
}

}  // namespace
}  // namespace vrln
