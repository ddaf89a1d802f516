// Path helpers shared by listing and download.
#include <gtest/gtest.h>

#include "ftp/ftp_paths.h"

namespace vrln {
namespace {

// Name is used only for the failure message, since a function pointer prints as an address.
struct PathCase {
    std::string (*Function)(const std::string&);
    const char* Name;
    std::string Input;
    std::string Expected;
};

TEST(FtpPaths, TableOfRules) {
    // IncludeBackslash adds a backslash only when none ends the path, and turns "" into "\".
    // StripTrailingSeparator removes one separator of either kind but never a lone one.
    // RemotePathDir keeps the trailing slash and gives "" when there is no slash. RemotePathName
    // gives what follows the last slash. ReverseString reverses by characters, so the two-byte é
    // stays whole.
    const PathCase cases[] = {
        {IncludeBackslash, "IncludeBackslash", "c:\\temp\\x", "c:\\temp\\x\\"},
        {IncludeBackslash, "IncludeBackslash", "c:\\temp\\x\\", "c:\\temp\\x\\"},
        {IncludeBackslash, "IncludeBackslash", "", "\\"},
        {StripTrailingSeparator, "StripTrailingSeparator", "/pub/", "/pub"},
        {StripTrailingSeparator, "StripTrailingSeparator", "c:\\x\\", "c:\\x"},
        {StripTrailingSeparator, "StripTrailingSeparator", "/pub//", "/pub/"},
        {StripTrailingSeparator, "StripTrailingSeparator", "/", "/"},
        {StripTrailingSeparator, "StripTrailingSeparator", "\\", "\\"},
        {StripTrailingSeparator, "StripTrailingSeparator", "", ""},
        {StripTrailingSeparator, "StripTrailingSeparator", "/pub", "/pub"},
        {RemotePathDir, "RemotePathDir", "/pub/*.zip", "/pub/"},
        {RemotePathDir, "RemotePathDir", "a/b/c.zip", "a/b/"},
        {RemotePathDir, "RemotePathDir", "c.zip", ""},
        {RemotePathName, "RemotePathName", "/pub/a.zip", "a.zip"},
        {RemotePathName, "RemotePathName", "a.zip", "a.zip"},
        {RemotePathName, "RemotePathName", "/pub/", ""},
        {ReverseString, "ReverseString", "abc", "cba"},
        {ReverseString, "ReverseString", "été/x", "x/été"},
        {ReverseString, "ReverseString", "", ""},
    };
    for (const auto& Case : cases)
        EXPECT_EQ(Case.Function(Case.Input), Case.Expected) << Case.Name << "(\"" << Case.Input << "\")";
}

TEST(FtpPaths, LastPosCountsCodePointsAndReportsTheLastCharacterOfALongerMatch) {
    struct Case {
        std::string Sub, Text;
        int Expected;
    } const cases[] = {
        {"/", "/pub/a.zip", 5}, {"/", "a.zip", 0}, {"/", "é/a", 2},  // two-byte first character still counts as one
        {"ab", "xabyab", 6},                                         // last character of the last "ab"
        {"ab", "xaby", 3},      {"", "abc", 0},
    };
    // LastPos is one-based and counts code points. It gives 0 when there is no match or when Sub
    // is empty. For a match of several characters it gives the position of the last one: "ab" in
    // "xabyab" → 6.
    for (const auto& c : cases) EXPECT_EQ(LastPos(c.Sub, c.Text), c.Expected) << c.Sub << " in " << c.Text;
}

}  // namespace
}  // namespace vrln
