/*
 * Exercises TIniFile and TIniSnapshot on a record file inside a private drive prefix, addressed by
 * its Windows path. Each TIniFile call reads the file afresh, while a snapshot answers from one
 * reading. A write rewrites the file through a temporary copy in the same folder, changing only
 * the touched lines and keeping line ends, encoding, mode and links. The tests cover lookup rules
 * in irregular files, case-insensitive names, UTF-16 files, refused names, failures that must
 * leave the file whole, and cleanup of copies left by dead writers.
 */
#include "platform/inifile.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/format_settings.h"
#include "testkit/testkit.h"

using namespace vrln;
using vrln::testkit::ReadFile;
using vrln::testkit::ScopedPrefix;
using vrln::testkit::WriteFile;

namespace fs = std::filesystem;

namespace {

// A record file in a private prefix, addressed by its Windows path as the updater does.
class IniFileTest : public ::testing::Test {
protected:
    // Only the folder is created; the file itself starts absent, which the first test relies on.
    void SetUp() override { fs::create_directories(fs::path(Native()).parent_path()); }
    // Drive c: of the Windows path resolves under this prefix, as Native() shows.
    ScopedPrefix Prefix;
    // Installed for the whole test, so dates are written and read day-first unless a test
    // overrides this.
    ScopedFormatSettings French{FrenchFormatSettings()};
    const std::string WinPath = "c:\\Program Files\\Vorlena\\vrln.log";
    std::string Native() const { return Prefix.DriveC() + "/Program Files/Vorlena/vrln.log"; }
    void Put(const std::string& content) const { WriteFile(Native(), content); }
    std::string Get() const { return ReadFile(Native()); }
    // Used to show whether a temporary copy is left beside the record.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fs::path(Native()).parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }
};

// Messy but plausible: BOM, a key before any section, comments, odd lines, mixed line
// ends, duplicate sections and keys, blanks and quotes, no final newline.
const std::string kMessy =
    "\xEF\xBB\xBF"
    "orphan=1\r\n"
    "; written by hand\r\n"
    "[a.zip]\r\n"
    "Date=01/02/2003 04:05:06\r\n"
    "Taille=100\r\n"
    "taille=999\r\n"
    "\r\n"
    "[Empty.zip]\r\n"
    "; only a comment\r\n"
    "no equals sign here\r\n"
    "=nameless\r\n"
    "[ Spaced.ZIP ]\n"
    "  Key  =   padded value   \n"
    "Quoted=\"  kept inside  \"\n"
    "Single='x'\n"
    "Half=\"open\n"
    "[a.zip]\r\n"
    "Extra=second section is ignored\r\n"
    "[Été.zip]\r\n"
    "Taille=5\r\n"
    "[last]\r\n"
    "k=v";

// Reads of an absent file give the defaults. The first write creates the file with CRLF line ends
// and appends sections in write order, and a second object then finds names regardless of case.
TEST_F(IniFileTest, RecordRoundTripCreatesFileAndReadsBack) {
    TIniFile ini(WinPath);
    EXPECT_FALSE(ini.SectionExists("a.zip"));
    EXPECT_EQ(ini.ReadDateTime("a.zip", "Date", EncodeDate(1900, 1, 1)), EncodeDate(1900, 1, 1));
    EXPECT_EQ(ini.ReadInteger("a.zip", "Taille", 0), 0);
    EXPECT_FALSE(testkit::Exists(Native())) << "reading must not create the file";

    const TDateTime when = EncodeDateTime(2026, 12, 13, 10, 20, 30, 0);
    ini.WriteDateTime("a.zip", "Date", when);
    ini.WriteInteger("a.zip", "Taille", -1234);
    ini.WriteDateTime("b.zip", "Date", EncodeDate(2001, 2, 3));  // midnight: no time part
    EXPECT_EQ(Get(),
              "[a.zip]\r\nDate=13/12/2026 10:20:30\r\nTaille=-1234\r\n"
              "[b.zip]\r\nDate=03/02/2001\r\n");

    TIniFile again(WinPath);
    EXPECT_TRUE(again.SectionExists("A.ZIP"));
    EXPECT_EQ(again.ReadDateTime("a.zip", "date", 0), when);
    EXPECT_EQ(again.ReadInteger("a.zip", "TAILLE", 0), -1234);
    EXPECT_EQ(again.ReadDateTime("b.zip", "Date", 0), EncodeDate(2001, 2, 3));
}

// Lookups take only the first section of a name and the first key within it. They skip a BOM, keys
// before any header and lines without '=', trim spaces around names and values, and strip one pair
// of matching quotes.
TEST_F(IniFileTest, ReadsMessyFile) {
    Put(kMessy);
    TIniFile ini(WinPath);
    struct Case {
        const char* Section;
        const char* Key;
        const char* Expected;
    } cases[] = {
        {"a.zip", "Date", "01/02/2003 04:05:06"},
        {"a.zip", "Taille", "100"},       // first of duplicate keys
        {"a.zip", "Extra", "<default>"},  // duplicate section is not read
        {"", "orphan", "<default>"},      // before any section
        {"Empty.zip", "no equals sign here", "<default>"},
        {"spaced.zip", "key", "padded value"},
        {"Spaced.zip", "Quoted", "  kept inside  "},
        {"Spaced.zip", "Single", "x"},
        {"Spaced.zip", "Half", "\"open"},
        {"éTÉ.ZIP", "taille", "5"},  // case of accented letters too
        {"last", "k", "v"},          // no final newline
        {"missing", "k", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "<default>"), c.Expected) << c.Section << " / " << c.Key;

    // Empty.zip has a header but no key lines, so it counts as absent.
    EXPECT_TRUE(ini.SectionExists("A.Zip"));
    EXPECT_FALSE(ini.SectionExists("Empty.zip")) << "comments and odd lines are no keys";
    EXPECT_TRUE(ini.SectionExists("Spaced.zip"));
    // ReadSection lists first occurrences only, so taille after Taille is dropped.
    EXPECT_EQ(ini.ReadSection("a.zip"), (std::vector<std::string>{"Date", "Taille"}));
    // Read day-first, 01/02/2003 is 1 February.
    EXPECT_EQ(ini.ReadDateTime("a.zip", "Date", 0), EncodeDateTime(2003, 2, 1, 4, 5, 6, 0));
}

// A section exists only through key lines, even ones with empty values; an empty date still gives
// the default.
TEST_F(IniFileTest, HeaderWithoutKeysCountsAsAbsent) {
    Put("[a.zip]\n\n[b.zip]\nDate=\n");
    TIniFile ini(WinPath);
    EXPECT_FALSE(ini.SectionExists("a.zip"));
    EXPECT_TRUE(ini.SectionExists("b.zip")) << "a key with an empty value is still a key";
    EXPECT_EQ(ini.ReadDateTime("b.zip", "Date", 7.5), 7.5);
}

// Replacing rewrites one value in place and keeps its line end. A new key goes into the first
// matching section after its last non-blank line, and a new section goes at the end, both with the
// file's line end. A key inserted at the very end gets no line end, while an appended section ends
// with one.
TEST_F(IniFileTest, WritesChangeOnlyOneLine) {
    using namespace std::string_literals;
    struct Case {
        const char* Name;
        std::string Before;
        const char* Section;
        const char* Key;
        const char* Value;
        std::string After;
    } cases[] = {
        {"replace keeps line end and neighbours", "; c\r\n[a.zip]\r\nDate=x\r\nTaille=1\r\n", "A.ZIP", "taille", "2",
         "; c\r\n[a.zip]\r\nDate=x\r\nTaille=2\r\n"},
        {"replace the first of duplicates", "[s]\nk=1\nk=2\n", "s", "k", "3", "[s]\nk=3\nk=2\n"},
        {"insert after last entry, before the blank line", "[a]\nx=1\n; note\n\n[b]\ny=2\n", "a", "z", "9",
         "[a]\nx=1\n; note\nz=9\n\n[b]\ny=2\n"},
        {"insert under a bare header", "[a]\n[b]\n", "a", "k", "v", "[a]\nk=v\n[b]\n"},
        {"insert into the first of duplicate sections", "[a]\nx=1\n[a]\ny=2\n", "a", "k", "v",
         "[a]\nx=1\nk=v\n[a]\ny=2\n"},
        {"insert at a last line without line end", "[a]\nx=1", "a", "k", "v", "[a]\nx=1\nk=v"},
        {"append section after missing final newline", "[a]\r\nx=1", "b", "k", "v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
        {"new section in LF file", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n[b]\nk=v\n"},
        {"BOM and odd lines survive", "\xEF\xBB\xBFjunk\n[a]\nno equals\n", "a", "k", "v",
         "\xEF\xBB\xBFjunk\n[a]\nno equals\nk=v\n"},
        {"key before any section is not the section's", "k=0\n[a]\n", "a", "k", "1", "k=0\n[a]\nk=1\n"},
        // A last line ending in a CR without its LF: the LF completes it, so neither
        // the new line joins it nor its value gains a CR (found by fuzz_inifile; the
        // fuzzer's own input, with NULs in the last key's name, is the next case).
        {"insert at a last line ending in a lone CR", "[a]\nx=1\r", "a", "k", "v", "[a]\nx=1\r\nk=v"},
        {"fuzzer reproducer", "[S]\n@=0\n\0\0SE\0=\r"s, "S", "kS", "SE", "[S]\n@=0\n\0\0SE\0=\r\nkS=SE"s},
        {"append section after a lone CR", "[a]\r\nx=1\r", "b", "k", "v", "[a]\r\nx=1\r\n[b]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        Put(c.Before);
        TIniFile ini(WinPath);
        ini.WriteString(c.Section, c.Key, c.Value);
        EXPECT_EQ(Get(), c.After) << c.Name;
        // Every case must also read back through the same object.
        EXPECT_EQ(ini.ReadString(c.Section, c.Key, "missing"), c.Value) << c.Name;
    }
}

// 40000 sections make the file larger than 2 MiB. One value changes in the middle and one key is
// appended to the last section, and every other byte must match.
TEST_F(IniFileTest, ReplacesValueInsideLargeFile) {
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big +=
            "[file" + std::to_string(i) + ".zip]\r\nDate=01/01/2020 10:00:00\r\nTaille=" + std::to_string(i) + "\r\n";
    ASSERT_GT(big.size(), 2u * 1024 * 1024);
    Put(big);

    TIniFile ini(WinPath);
    EXPECT_EQ(ini.ReadInteger("FILE39999.ZIP", "Taille", -1), 39999);
    ini.WriteInteger("file20000.zip", "Taille", 7);
    ini.WriteString("file39999.zip", "New", "x");

    std::string expected = big;
    const std::string old = "[file20000.zip]\r\nDate=01/01/2020 10:00:00\r\nTaille=20000\r\n";
    expected.replace(expected.find(old), old.size(), "[file20000.zip]\r\nDate=01/01/2020 10:00:00\r\nTaille=7\r\n");
    expected += "New=x\r\n";
    // EXPECT_TRUE on the comparison keeps a failure from printing both multi-megabyte strings.
    EXPECT_TRUE(Get() == expected) << "only the two touched lines may differ";
}

// The cut at 2047 bytes falls after the first byte of the two-byte character at offsets 2046 and
// 2047. That partial character is dropped, leaving the 2046 letters.
TEST_F(IniFileTest, ValuesAreReadTruncatedTo2047Bytes) {
    const std::string longValue(3000, 'v');
    // "é" is two bytes; placed so that byte 2047 falls inside it.
    const std::string straddling = std::string(2046, 'a') + "\xC3\xA9" + "tail";
    Put("[s]\nlong=" + longValue + "\nutf8=" + straddling + "\n");
    TIniFile ini(WinPath);
    EXPECT_EQ(ini.ReadString("s", "long", ""), std::string(2047, 'v'));
    EXPECT_EQ(ini.ReadString("s", "utf8", ""), std::string(2046, 'a'));
}

// ReadInteger follows the StrToIntDef rules, so hex is accepted and bad, bare, overflowing, empty
// or absent values give the default. An impossible date such as month 13 also gives the fallback.
TEST_F(IniFileTest, IntegerAndDateTexts) {
    Put("[s]\nhex=0x1F\nHEX=0XFFFFFFFF\nneg=-42\nbad=12a\nbare=0x\nbig=2147483648\nempty=\n"
        "d1=31/12/1999\nd2=not a date\nd3=13/13/2000 10:00:00\n");
    TIniFile ini(WinPath);
    EXPECT_EQ(ini.ReadInteger("s", "hex", 0), 31);
    EXPECT_EQ(ini.ReadInteger("s", "neg", 0), -42);
    for (const char* key : {"bad", "bare", "big", "empty", "absent"}) EXPECT_EQ(ini.ReadInteger("s", key, 5), 5) << key;

    const TDateTime fallback = EncodeDate(1900, 1, 1);
    EXPECT_EQ(ini.ReadDateTime("s", "d1", fallback), EncodeDate(1999, 12, 31));
    EXPECT_EQ(ini.ReadDateTime("s", "d2", fallback), fallback);
    EXPECT_EQ(ini.ReadDateTime("s", "d3", fallback), fallback);
}

// Values are written under the fixture's day-first settings and read under month-first ones, so
// 04/03/2020 becomes 3 April and 25/03/2020 is refused.
TEST_F(IniFileTest, DateWrittenDayFirstReadMonthFirst) {
    TIniFile ini(WinPath);
    ini.WriteDateTime("a.zip", "Date", EncodeDateTime(2020, 3, 4, 5, 6, 7, 0));
    ini.WriteDateTime("b.zip", "Date", EncodeDateTime(2020, 3, 25, 5, 6, 7, 0));
    TFormatSettings us = FrenchFormatSettings();
    us.ShortDateFormat = "mm/dd/yyyy";
    ScopedFormatSettings scoped(us);
    EXPECT_EQ(ini.ReadDateTime("a.zip", "Date", 0), EncodeDateTime(2020, 4, 3, 5, 6, 7, 0));
    EXPECT_EQ(ini.ReadDateTime("b.zip", "Date", -1), -1) << "month 25 is no date";
}

// Each operation opens the file again, so two objects on one path see each other's writes and
// outside rewrites.
TEST_F(IniFileTest, NothingIsCachedBetweenOperations) {
    TIniFile reader(WinPath), writer(WinPath);
    writer.WriteInteger("a.zip", "Taille", 1);
    EXPECT_EQ(reader.ReadInteger("a.zip", "Taille", 0), 1);
    Put("[a.zip]\nTaille=2\n");  // another program rewrites it
    EXPECT_EQ(reader.ReadInteger("a.zip", "Taille", 0), 2);
    writer.WriteInteger("a.zip", "Taille", 3);
    EXPECT_EQ(reader.ReadInteger("a.zip", "Taille", 0), 3);
}

// A snapshot answers as the file read at that moment, however the file changes
// afterwards, and finds each section by its first header in a file of many.
TEST_F(IniFileTest, SnapshotAnswersFromOneReading) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "[s" + std::to_string(i) + ".zip]\r\nTaille=" + std::to_string(i) + "\r\n";
    // A second header for S7.ZIP after s7.zip, and a spaced, accented header at the very end, test
    // first-match and case-insensitive lookup past 20000 sections.
    text += "[S7.ZIP]\r\nTaille=-1\r\nOther=x\r\n[ \xC3\x89t\xC3\xA9.zip ]\r\nTaille=42\r\n";
    Put(text);
    const TIniSnapshot snapshot(WinPath);
    EXPECT_EQ(snapshot.ReadInteger("s0.zip", "Taille", -9), 0);
    EXPECT_EQ(snapshot.ReadInteger("S19999.Zip", "taille", -9), 19999);
    EXPECT_EQ(snapshot.ReadInteger("s7.zip", "Taille", -9), 7) << "the first section of a name";
    EXPECT_EQ(snapshot.ReadString("s7.zip", "Other", "<none>"), "<none>");
    EXPECT_EQ(snapshot.ReadInteger("\xC3\xA9T\xC3\x89.ZIP", "Taille", -9), 42);
    EXPECT_EQ(snapshot.ReadSection("s5.zip"), std::vector<std::string>{"Taille"});
    EXPECT_FALSE(snapshot.SectionExists("s20000.zip"));
    EXPECT_TRUE(snapshot.ValueExists("s5.zip", "TAILLE"));

    // A write made after the snapshot is invisible to it but seen by a new one.
    TIniFile(WinPath).WriteInteger("s0.zip", "Taille", 100);
    EXPECT_EQ(snapshot.ReadInteger("s0.zip", "Taille", -9), 0);
    EXPECT_EQ(TIniSnapshot(WinPath).ReadInteger("s0.zip", "Taille", -9), 100);
}

// A record saved in UTF-16 with its byte order mark, as Windows programs write Unicode
// profile files, reads as text and takes new keys in UTF-16 of the same byte order.
TEST_F(IniFileTest, Utf16FilesAreReadAndWrittenBackInTheirEncoding) {
    // Encodes UTF-16 code units behind a BOM in either byte order; the emoji outside the basic
    // plane arrives as two surrogate units.
    const auto bytes = [](const std::u16string& units, bool little) {
        std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char16_t unit : units) {
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            out += little ? low : high;
            out += little ? high : low;
        }
        return out;
    };
    const std::u16string before = u"[\u00C9t\u00E9.zip]\r\nDate=01/02/2003\r\nTaille=5\r\n[\U0001F600.zip]\r\nk=v\r\n";
    // The write changes Taille in the accented section and appends a new section, both in the
    // file's own byte order.
    const std::u16string after =
        u"[\u00C9t\u00E9.zip]\r\nDate=01/02/2003\r\nTaille=6\r\n[\U0001F600.zip]\r\nk=v\r\n[new.zip]\r\nTaille=7\r\n";
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        Put(bytes(before, little));
        TIniFile ini(WinPath);
        // Names are given as UTF-8 and match the accented header regardless of case.
        EXPECT_EQ(ini.ReadInteger("\xC3\xA9T\xC3\x89.ZIP", "Taille", 0), 5);
        EXPECT_EQ(ini.ReadDateTime("\xC3\x89t\xC3\xA9.zip", "Date", 0), EncodeDate(2003, 2, 1));
        EXPECT_EQ(ini.ReadString("\xF0\x9F\x98\x80.zip", "k", ""), "v");
        ini.WriteStrings({{"\xC3\x89t\xC3\xA9.zip", "Taille", "6"}, {"new.zip", "Taille", "7"}});
        EXPECT_EQ(Get(), bytes(after, little));
    }
    // Bytes that are no UTF-8 cannot go into the file unchanged: the write is refused, the file kept.
    for (const bool little : {true, false}) {
        Put(bytes(before, little));
        EXPECT_THROW(TIniFile(WinPath).WriteString("\xC9t\xE9.zip", "Taille", "1"), EIniFileException);
        EXPECT_THROW(TIniFile(WinPath).WriteString("new.zip", "Taille", "\xFF"), EIniFileException);
        EXPECT_EQ(Get(), bytes(before, little));
    }
    // A lone surrogate names no character.
    Put(bytes(u"[a\xD800.zip]\r\nk=v\r\n", true));
    // The lone surrogate reads as U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(TIniFile(WinPath).ReadString("a\xEF\xBF\xBD.zip", "k", ""), "v");
}

// A folder in the file's place reads as an empty record, but writing to it throws.
TEST_F(IniFileTest, ReadErrorsGiveDefaults) {
    fs::create_directories(Native());  // a folder where the file should be
    TIniFile ini(WinPath);
    EXPECT_FALSE(ini.SectionExists("a"));
    EXPECT_EQ(ini.ReadString("a", "b", "def"), "def");
    EXPECT_THROW(ini.WriteString("a", "b", "c"), EIniFileException);
}

TEST_F(IniFileTest, FailedWritesRaiseNamingTheFileAndKeepIt) {
    const std::string original = "[a.zip]\r\nTaille=1\r\n";
    Put(original);
    ::chmod(Native().c_str(), 0444);
    // With a read-only mode the write fails, the exception message must name the Windows path, and
    // the file must stay unchanged.
    TIniFile ini(WinPath);
    try {
        ini.WriteInteger("a.zip", "Taille", 2);
        FAIL() << "a read-only file was written";
    } catch (const EIniFileException& e) {
        EXPECT_NE(e.Message().find(WinPath), std::string::npos) << e.Message();
    }
    EXPECT_EQ(Get(), original);

    // A write into a missing folder throws and must not create the folder.
    TIniFile nowhere("c:\\no such folder\\vrln.log");
    EXPECT_THROW(nowhere.WriteInteger("a", "b", 1), EIniFileException);
    EXPECT_FALSE(fs::exists(Prefix.DriveC() + "/no such folder"));
}

// Each name or value here could add or split a line or header, or holds a NUL, an empty section
// name or a blank key. Every write must throw and leave the file byte for byte.
TEST_F(IniFileTest, NamesThatWouldChangeTheStructureAreRefused) {
    const std::string original = "[a.zip]\nTaille=1\n";
    Put(original);
    TIniFile ini(WinPath);
    struct Case {
        std::string Section, Key, Value;
    } cases[] = {
        {"x]\r\n[a.zip", "Taille", "5"},
        {"a.zip", "Taille=5\nDate", "1"},
        {"a.zip", "Taille", "5\n[b.zip]"},
        {"a.zip", "[b.zip]", "1"},
        {"a.zip", ";c", "1"},
        {"a.zip", std::string("Tai\0lle", 7), "1"},
        {"", "k", "v"},
        {"a.zip", " ", "v"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(ini.WriteString(c.Section, c.Key, c.Value), EIniFileException) << c.Section << "/" << c.Key;
        EXPECT_EQ(Get(), original);
    }
}

// A write that dies half-way (here: the file-size limit stops the temporary copy)
// must leave the old file whole and no temporary file behind.
TEST_F(IniFileTest, InterruptedWriteKeepsOldFile) {
    std::string original;
    // About 40000 bytes, far above the 4096-byte limit set below, so the temporary copy cannot be
    // completed.
    for (int i = 0; i < 2000; ++i) original += "[f" + std::to_string(i) + "]\r\nTaille=" + std::to_string(i) + "\r\n";
    Put(original);
    const auto before = FolderEntries();

    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns the oversized write into an error return instead of ending the test
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool raised = false;
    try {
        TIniFile(WinPath).WriteInteger("f1999", "Taille", 0);
    } catch (const EIniFileException&) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(raised);
    EXPECT_TRUE(Get() == original);
    // Comparing the folder listing with the earlier one catches a leftover copy under any name.
    EXPECT_EQ(FolderEntries(), before);
    EXPECT_EQ(TIniFile(WinPath).ReadInteger("f1999", "Taille", -1), 1999);
}

// Several keys in one change: all of them, in order, or none when one is refused.
TEST_F(IniFileTest, BatchWritesAllOrNothing) {
    // Entries apply in order: Taille goes after Date in a.zip, b.zip is appended, and the later
    // Date entry replaces the old value. One bad key refuses the whole batch, including the valid
    // c.zip entry, and an empty batch changes nothing.
    Put("[a.zip]\r\nDate=01/01/2000\r\n");
    TIniFile ini(WinPath);
    ini.WriteStrings({{"a.zip", "Taille", "5"}, {"b.zip", "Date", "02/02/2002"}, {"a.zip", "Date", "03/03/2003"}});
    EXPECT_EQ(Get(), "[a.zip]\r\nDate=03/03/2003\r\nTaille=5\r\n[b.zip]\r\nDate=02/02/2002\r\n");
    const std::string before = Get();
    EXPECT_THROW(ini.WriteStrings({{"c.zip", "Taille", "1"}, {"d.zip", "Bad=Key", "1"}}), EIniFileException);
    EXPECT_EQ(Get(), before);
    ini.WriteStrings({});
    EXPECT_EQ(Get(), before);
}

// A writer killed mid-write leaves its copy; the next write removes copies whose
// writer is gone, never one a live writer holds, never a look-alike.
TEST_F(IniFileTest, CopiesOfDeadWritersAreRemoved) {
    const std::string folder = fs::path(Native()).parent_path();
    // Copies are named after the record with a dot prefix and a six-character suffix. The
    // look-alikes differ in suffix, suffix length or record name.
    const std::string dead = folder + "/.vrln.log.vrln-tmp-Ab12Cd";
    const std::string live = folder + "/.vrln.log.vrln-tmp-Zz99Yy";
    const std::vector<std::string> lookAlikes = {folder + "/.vrln.log.backup", folder + "/.vrln.log.vrln-tmp-long1234",
                                                 folder + "/.other.log.vrln-tmp-Ab12Cd"};
    for (const std::string& path : lookAlikes) WriteFile(path, "keep");
    WriteFile(dead, "[half");
    WriteFile(live, "[being written");
    // An exclusive flock on the live copy marks its writer as still running.
    const int held = ::open(live.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    // The record did not exist, so this write creates it and clears the dead writer's copy.
    TIniFile(WinPath).WriteInteger("a.zip", "Taille", 1);
    ::close(held);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live));
    for (const std::string& path : lookAlikes) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(Get(), "[a.zip]\r\nTaille=1\r\n");
}

// The rewrite keeps the 0640 mode, and writing through a symlink updates its target while the link
// itself stays a link.
TEST_F(IniFileTest, KeepsPermissionsAndFollowsLinks) {
    Put("[a]\nk=1\n");
    ::chmod(Native().c_str(), 0640);
    TIniFile(WinPath).WriteString("a", "k", "2");
    struct stat st {};
    ASSERT_EQ(::stat(Native().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string link = Prefix.DriveC() + "/link.log";
    fs::create_symlink(Native(), link);
    TIniFile("c:\\link.log").WriteString("a", "k", "3");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Get(), "[a]\nk=3\n");
}

}  // namespace
