// Path helpers of the FTP component. Remote paths use "/" (Unix servers); local
// paths are Windows paths with "\" (converted to native ones only when a file is
// opened). Characters are UTF-8 code points: a separator byte never occurs inside a
// multi-byte sequence, so byte tests for "/" and "\" are exact, and only ReverseString
// and LastPos need to step over whole code points.
#pragma once

#include <string>

namespace vrln {

// The code points of Text in reverse order.
std::string ReverseString(const std::string& Text);

// 1-based code-point position of the last occurrence of Sub in Text, 0 when absent.
// Found by searching the reversed Sub in the reversed Text, so for a Sub longer than
// one character the result is the position of the last character of that occurrence.
int LastPos(const std::string& Sub, const std::string& Text);

// Local folder with exactly one trailing backslash added when missing ("" -> "\").
std::string IncludeBackslash(const std::string& LocalDir);

// One final "\" or "/" dropped, except from a path of a single character ("/" stays).
std::string StripTrailingSeparator(const std::string& Path);

// Remote path up to and including its last "/", empty when it has none.
std::string RemotePathDir(const std::string& Path);

// Remote path after its last "/", the whole path when it has none.
std::string RemotePathName(const std::string& Path);

}  // namespace vrln
