// Which member paths an update refuses, as the zip reader hands them over: the
// installation folder, then the member's folders and name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/install_filter.h"

namespace vrln {
namespace {

const std::string kFolder = "c:\\Program Files\\Vorlena";

bool Refused(const std::string& inside) {
    return TInstallFilter(kFolder, "Tesmir20.exe", "vrln.log").Refuses(kFolder + "\\" + inside);
}

TEST(InstallFilter, RefusesWhatWouldRunReplaceOrBreakTheProduct) {
    struct Case {
        std::string Inside;  // below the installation folder
        bool Refused;
    };
    const std::vector<Case> cases = {
        // Control characters anywhere, NUL included: the name must be the one written.
        {std::string("Tesmir20.exe\0.png", 17), true},
        {std::string("pic\0dir\\photo.jpg", 17), true},
        {"bell\a.jpg", true},
        {"line\r\nbreak.jpg", true},
        {"tab\t.jpg", true},
        {"del\x7F.jpg", true},
        {"next\xC2\x85line.jpg", true},  // U+0085, a C1 control
        {"no\xC2\xA0"
         "break.jpg",
         false},  // U+00A0 is a blank, no control
        {"caf\xC3\xA9.jpg", false},
        // The record at the top, as a file, a folder, or a folder on the way.
        {"vrln.log", true},
        {"VRLN.LOG.", true},
        {"vrln.log ", true},
        {"vrln.log. .", true},
        {"Vrln.Log\\", true},
        {"vrln.log\\photo.jpg", true},
        {"vrln.log.\\photo.jpg", true},
        {"vrln.log/photo.jpg", true},
        {"sub\\vrln.log", false},
        {"sub\\vrln.log\\photo.jpg", false},
        {"vrln.log.txt", false},
        {"vrln.logs", false},
        // The product's executable: anywhere as a file, at the top as a folder too.
        {"Tesmir20.exe", true},
        {"sub\\TESMIR20.EXE", true},
        {"Tesmir20.exe\\", true},
        {"Tesmir20.exe\\photo.jpg", true},
        {"Tesmir20.exe.jpg", false},
        // Folder settings, in any folder.
        {"desktop.ini", true},
        {"DESKTOP.INI", true},
        {"pic\\deep\\Desktop.ini .", true},
        {"De\xC5\xBFktop.ini", true},  // LATIN SMALL LETTER LONG S, "S" once upper-cased
        {"desktop.ini.txt", false},
        {"desktop.ini\\photo.jpg", false},
        // Code, old and new types, with what Windows drops from names.
        {"setup.exe", true},
        {"bin\\Helper.DLL", true},
        {"run.bat. .", true},
        {"x.url", true},
        {"x.scf", true},
        {"x.chm", true},
        {"x.hlp", true},
        {"x.ax", true},
        {"x.msc", true},
        {"x.appref-ms", true},
        {"x.settingcontent-ms", true},
        {"x.psm1", true},
        {"x.wsc", true},
        {"x.sct", true},
        {"Prog.exe.MANIFEST", true},
        {"x.URL .", true},
        {"x.urls", false},
        {"x.manifesto", false},
        {"fax.jpg", false},
        {"pic.exe\\photo.jpg", false},
        {"pic\\", false},
        {"pic\\photo.jpg", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Refused(c.Inside), c.Refused) << ShownName(c.Inside);
}

TEST(InstallFilter, ThePathMustBeInsideTheInstallationFolder) {
    const TInstallFilter filter(kFolder + "\\", "Tesmir20.exe", "vrln.log");
    EXPECT_FALSE(filter.Refuses(kFolder + "\\pic\\photo.jpg"));
    EXPECT_TRUE(filter.Refuses("c:\\Program Files\\Other\\photo.jpg"));
    EXPECT_TRUE(filter.Refuses(kFolder + "x\\photo.jpg"));
}

TEST(InstallFilter, ShownNamesHaveNoControlCharacters) {
    EXPECT_EQ(ShownName(std::string("Tesmir20.exe\0.png", 17)), "Tesmir20.exe?.png");
    EXPECT_EQ(ShownName("a\r\nb\xC2\x85\x63\xC3\xA9"), "a??b?c\xC3\xA9");
}

}  // namespace
}  // namespace vrln
