/*
 * Tests how TRegistry reads keys and values of the machine hive from the prefix's system.reg text
 * file. Before each test the fixture writes the sample file into a scoped prefix. A test then
 * selects HKEY_LOCAL_MACHINE, opens a key read-only and reads its values by name. Cases cover
 * case-insensitive key matching on whole names, decoding of string forms, non-string values,
 * missing or foreign files, and CRLF or damaged content. The file is read again on each lookup, so
 * rewriting it between calls changes the answers.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "testkit/testkit.h"

using namespace vrln;
using vrln::testkit::ScopedPrefix;
using vrln::testkit::WriteFile;

namespace {

// Laid out as Wine writes a prefix's system.reg: header, comment, arch line, keys with
// timestamps and #time lines, neighbours whose names start alike.
const char* const kSystemReg = R"(WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win32

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20] 1700000000
#time=1d9f0c1a2b3c4d5
@="C:\\wrong\\Tesmir20"

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe] 1700000001
#time=1d9f0c1a2b3c4d6
@="C:\\Program Files\\Vorlena\\Tesmir20.exe"
"Path"="C:\\Program Files\\Vorlena"

[Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe.old] 1700000002
#time=1d9f0c1a2b3c4d7
@="C:\\old\\Tesmir20.exe"

[Software\\Test\\Escapes] 1700000003
#time=1d9f0c1a2b3c4d8
"Quote"="say \"hi\" \\o/"
"Lines"="a\nb\tc"
"Nul"="before\0after"
"Accent"="caf\x00e9"
"Emoji"="\xd83d\xde00!"
"Raw"="déjà"
"Expand"=str(2):"%SystemRoot%\\system32"
"HexExpand"=hex(2):25,00,53,00,79,00,73,00,\
  74,00,65,00,6d,00,00,00
"Number"=dword:0000002a
"Blob"=hex:01,02,03
"MixedCase"="first"
"mixedcase"="second"

[Software\\Caf\x00c9\\Été] 1700000005
@="accents"

[Software\\Test\\NoDefault] 1700000004
#time=1d9f0c1a2b3c4d9
"Other"="x"
)";

// Each test gets a fresh prefix holding the sample file, and a TRegistry left at its default root,
// which is HKEY_CURRENT_USER.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(Prefix.Path() + "/system.reg", kSystemReg); }
    ScopedPrefix Prefix;
    TRegistry Reg;
    // AppPath spells "SOFTWARE" in upper case while the file has "Software", so every use of it
    // also checks that key names ignore case.
    const std::string AppPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe";
};

TEST_F(RegistryTest, FindsInstallationPathOfTheProduct) {
    // The root must be set before any lookup: under the default root no key is found.
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(Reg.KeyExists(AppPath));
    ASSERT_TRUE(Reg.OpenKeyReadOnly(AppPath));
    EXPECT_EQ(Reg.ReadString(""), "C:\\Program Files\\Vorlena\\Tesmir20.exe");
    // Value names ignore case as well: "path" finds the entry written as "Path".
    EXPECT_EQ(Reg.ReadString("path"), "C:\\Program Files\\Vorlena");
    // CurrentPath gives the key as spelt in the file, not as it was asked.
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe");
}

TEST_F(RegistryTest, KeyNamesIgnoreCaseAndMatchWholeNames) {
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    struct Case {
        const char* Key;
        bool Exists;
        // Empty when the key is absent or has no default value. "Tesmir20.ex" and
        // "Software\\Micro" are prefixes of real names and must not match; leading and trailing
        // backslashes are ignored.
        const char* Default;
    } cases[] = {
        {"software\\microsoft\\windows\\currentversion\\app paths\\TESMIR20.EXE", true,
         "C:\\Program Files\\Vorlena\\Tesmir20.exe"},
        {"\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe\\", true,
         "C:\\Program Files\\Vorlena\\Tesmir20.exe"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20", true, "C:\\wrong\\Tesmir20"},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.ex", false, ""},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe.o", false, ""},
        {"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Other.exe", false, ""},
        // Recorded only through the keys below it: exists, holds no value.
        {"SOFTWARE\\Microsoft", true, ""},
        {"Software\\Micro", false, ""},
        {"SOFTWARE\\CAFÉ\\éTÉ", true, "accents"},  // escaped and raw non-ASCII names
    };
    // Every case probes the key and then opens it. Expecting empty text after a failed open shows
    // that the key opened by an earlier case does not stay readable.
    for (const Case& c : cases) {
        EXPECT_EQ(Reg.KeyExists(c.Key), c.Exists) << c.Key;
        EXPECT_EQ(Reg.OpenKeyReadOnly(c.Key), c.Exists) << c.Key;
        EXPECT_EQ(Reg.ReadString(""), c.Default) << c.Key;
    }
}

TEST_F(RegistryTest, DecodesStringForms) {
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(Reg.OpenKeyReadOnly("Software\\Test\\Escapes"));
    struct Case {
        const char* Name;
        const char* Expected;
        TRegDataType Type;
    } cases[] = {
        {"Quote", "say \"hi\" \\o/", rdString},
        {"Lines", "a\nb\tc", rdString},
        {"Nul", "before", rdString},
        {"Accent", "caf\xC3\xA9", rdString},
        {"Emoji", "\xF0\x9F\x98\x80!", rdString},
        {"Raw", "d\xC3\xA9j\xC3\xA0", rdString},
        {"Expand", "%SystemRoot%\\system32", rdExpandString},
        {"HexExpand", "%System", rdExpandString},
        {"MIXEDCASE", "first", rdString},
        {"Absent", "", rdUnknown},
    };
    // "Nul" ends at the embedded nul. "MIXEDCASE" takes the first of two names that differ only by
    // case. An absent name reads as empty text with rdUnknown and does not throw.
    for (const Case& c : cases) {
        EXPECT_EQ(Reg.ReadString(c.Name), c.Expected) << c.Name;
        EXPECT_EQ(Reg.GetDataType(c.Name), c.Type) << c.Name;
    }
    EXPECT_FALSE(Reg.ValueExists("Absent"));
    EXPECT_FALSE(Reg.ValueExists("")) << "no default value in this key";
    EXPECT_EQ(Reg.GetDataType("Number"), rdInteger);
    // A dword or binary value makes ReadString throw ERegistryException, while an absent name
    // reads as empty.
    EXPECT_THROW(Reg.ReadString("Number"), ERegistryException);
    EXPECT_THROW(Reg.ReadString("Blob"), ERegistryException);
}

TEST_F(RegistryTest, KeyWithoutDefaultValueReadsEmpty) {
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(Reg.OpenKeyReadOnly("Software\\Test\\NoDefault"));
    EXPECT_EQ(Reg.ReadString(""), "");
    EXPECT_EQ(Reg.ReadString("Other"), "x");
    Reg.CloseKey();
    // After CloseKey, reads give empty text rather than throwing.
    EXPECT_EQ(Reg.ReadString("Other"), "") << "nothing is open after CloseKey";
}

TEST_F(RegistryTest, OnlyTheMachineHiveHoldsKeys) {
    // A fresh TRegistry starts at HKEY_CURRENT_USER, where no key of the file is visible.
    EXPECT_EQ(Reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_FALSE(Reg.KeyExists(AppPath));
    EXPECT_FALSE(Reg.OpenKeyReadOnly(AppPath));
}

TEST(RegistryFile, MissingOrForeignFileHoldsNoKey) {
    ScopedPrefix prefix;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software"));

    std::string foreign = kSystemReg;
    // Only the header line is replaced; the keys below it are unchanged, yet none of them is found
    // once the header is foreign.
    foreign.replace(0, foreign.find('\n'), "REGEDIT4");
    WriteFile(prefix.Path() + "/system.reg", foreign);
    EXPECT_FALSE(reg.KeyExists("Software\\Test\\Escapes"));

    WriteFile(prefix.Path() + "/system.reg", kSystemReg);
    // The same TRegistry object sees the rewritten file, with no reopening step.
    EXPECT_TRUE(reg.KeyExists("Software\\Test\\Escapes")) << "the file is read again on each lookup";
}

TEST(RegistryFile, CrLfFileAndTruncatedLinesDoNotConfuseTheReader) {
    ScopedPrefix prefix;
    std::string crlf;
    // Each LF becomes CRLF, so every line of the file ends in a carriage return.
    for (char c : std::string(kSystemReg)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    // A damaged tail: unterminated string, header without bracket, lone continuation.
    crlf += "[Software\\\\Test\\\\Broken] 1\r\n\"Cut\"=\"no end\r\n\"Hex\"=hex(2):41,00,\\\r\n[Software\\\\Half\r\n";
    WriteFile(prefix.Path() + "/system.reg", crlf);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Tesmir20.exe"));
    EXPECT_EQ(reg.ReadString(""), "C:\\Program Files\\Vorlena\\Tesmir20.exe");
    // A key whose lines are damaged still opens; only its broken parts are dropped.
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Test\\Broken"));
    EXPECT_FALSE(reg.ValueExists("Cut"));
    // A header without its closing bracket is taken neither as a key nor as a value name.
    EXPECT_FALSE(reg.ValueExists("[Software\\Half"));
}

}  // namespace
