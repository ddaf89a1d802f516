/*
 * Reads HKEY_LOCAL_MACHINE from the Wine prefix's system.reg. KeyExists and OpenKeyReadOnly each
 * reload the whole file through LoadMachineHive and match "[path]" headers by their unescaped,
 * folded paths. OpenKeyReadOnly then parses the value lines under the matched header into FValues,
 * which Find, ValueExists, GetDataType and ReadString search until CloseKey or another open clears
 * them. Any other root key finds nothing.
 */
#include "platform/registry.h"

#include <fstream>
#include <string_view>

#include "platform/text.h"
#include "platform/winpath.h"

namespace vrln {
namespace {

constexpr std::string_view kSignature = "WINE REGISTRY Version 2";

char FoldAZ(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) { return AnsiLowerCase(s); }

// Strips spaces and tabs at both ends but '\r' only at the end, so a signature line saved with
// CRLF still equals kSignature.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Key path as callers give it: no leading or trailing backslashes, folded.
std::string KeyOf(std::string_view path) {
    while (!path.empty() && path.front() == '\\') path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return Folded(path);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = FoldAZ(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes an escaped text starting at Pos up to Stop (an unescaped Stop character,
// or the end when Stop is 0). Pos ends after the Stop character; false when it was
// not found.
bool Unescape(std::string_view line, size_t& pos, char stop, std::string& out) {
    TUtf16Sink sink(out);
    while (pos < line.size()) {
        char c = line[pos++];
        if (stop && c == stop) return true;
        // A backslash that is the last character has nothing to escape and is kept as a literal
        // byte.
        if (c != '\\' || pos >= line.size()) {
            sink.Byte(c);
            continue;
        }
        char e = line[pos++];
        switch (e) {
            case 'n': sink.Byte('\n'); break;
            case 'r': sink.Byte('\r'); break;
            case 't': sink.Byte('\t'); break;
            case '0': sink.Byte('\0'); break;
            // Up to four hex digits make one UTF-16 unit, e.g. "\x41" gives 'A'; a high surrogate
            // waits in the sink for its low partner. With no digit after it, the 'x' itself is
            // kept.
            case 'x': {
                unsigned unit = 0;
                int digits = 0;
                for (int d; digits < 4 && pos < line.size() && (d = HexDigit(line[pos])) >= 0; ++digits, ++pos)
                    unit = unit * 16 + static_cast<unsigned>(d);
                if (digits == 0) sink.Byte('x');
                else sink.Unit(static_cast<char16_t>(unit));
                break;
            }
            default: sink.Byte(e); break;  // \\ \" and any other escaped character
        }
    }
    // Running out of text counts as success only when no stop character was wanted.
    return stop == 0;
}

// "hex(N):xx,xx,..." bytes as a UTF-16LE string.
std::string HexUtf16(std::string_view data) {
    std::string bytes;
    int high = -1;
    for (char c : data) {
        int d = HexDigit(c);
        // Commas and any other non-hex character drop a pending half byte, so "4,1" yields no byte
        // while "41,00" yields 0x41 then 0x00.
        if (d < 0) {
            high = -1;
            continue;
        }
        if (high < 0) high = d;
        else {
            bytes += static_cast<char>(high * 16 + d);
            high = -1;
        }
    }
    std::string out;
    {
        TUtf16Sink sink(out);
        // Bytes pair little-endian: 41,00 becomes unit 0x0041 ('A'); an odd last byte is dropped.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            sink.Unit(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return out;
}

// Type and text of a value's data (the part after '='); false for a string that
// never ends, which is no value.
bool ParseData(std::string_view data, TRegistry::TValue& value) {
    auto startsWith = [&](std::string_view p) { return data.substr(0, p.size()) == p; };
    size_t pos = 0;
    // The prefix picks the type; pos then moves just past the first quote, whatever prefix came
    // before it.
    if (startsWith("\"") || startsWith("str:\"") || startsWith("str(1):\"") || startsWith("str(2):\"")) {
        value.Type = startsWith("str(2)") ? rdExpandString : rdString;
        pos = data.find('"') + 1;
        if (!Unescape(data, pos, '"', value.Text)) return false;
    } else if (startsWith("hex(1):") || startsWith("hex(2):")) {
        value.Type = startsWith("hex(2)") ? rdExpandString : rdString;
        value.Text = HexUtf16(data.substr(7));
    } else if (startsWith("dword:") || startsWith("hex(4):")) {
        value.Type = rdInteger;
    } else if (startsWith("hex:") || startsWith("hex(3):")) {
        value.Type = rdBinary;
    } else {
        // Non-string and unknown forms keep an empty Text and still return true, so they are
        // recorded as values; only an unterminated quoted string is refused.
        value.Type = rdUnknown;
    }
    return true;
}

// Reads the prefix's system.reg into lines; empty when missing or not a Wine
// registry file.
std::vector<std::string> LoadMachineHive() {
    std::ifstream in(WinePrefix() + "/system.reg", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    // The first line must equal the signature after trimming; otherwise no lines are returned, so
    // every lookup then finds no key.
    if (!in || !std::getline(in, line) || TrimBlanks(line) != kSignature) return lines;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Unescaped key path of a "[path] timestamp" line, or false for any other line.
bool KeyHeader(std::string_view line, std::string& path) {
    if (line.empty() || line.front() != '[') return false;
    // The last ']' closes the path, so a ']' inside a key name does not cut it short; what
    // follows, such as the timestamp, is ignored.
    size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) return false;
    std::string_view inner = line.substr(1, close - 1);
    size_t pos = 0;
    path.clear();
    // With stop 0 the whole inner text is decoded, turning each escaped double backslash into one
    // separator.
    Unescape(inner, pos, 0, path);
    return true;
}

}  // namespace

void TRegistry::SetRootKey(HKEY Value) {
    // Setting the same root again leaves the open key open.
    if (Value == FRootKey) return;
    CloseKey();
    FRootKey = Value;
}

bool TRegistry::KeyExists(const std::string& Key) const {
    if (FRootKey != HKEY_LOCAL_MACHINE) return false;
    const std::string wanted = KeyOf(Key);
    std::string path;
    for (const std::string& line : LoadMachineHive()) {
        if (!KeyHeader(line, path)) continue;
        std::string folded = Folded(path);
        // An empty key matches any header; otherwise a header matches when it equals the key or
        // continues it after a backslash, so "software" matches "software\x" but not "softwarex".
        if (wanted.empty() || folded == wanted ||
            (folded.size() > wanted.size() && folded.compare(0, wanted.size(), wanted) == 0 &&
             folded[wanted.size()] == '\\'))
            return true;
    }
    return false;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
    CloseKey();
    if (FRootKey != HKEY_LOCAL_MACHINE) return false;
    const std::string wanted = KeyOf(Key);
    const std::vector<std::string> lines = LoadMachineHive();
    std::string path;
    size_t i = 0;
    for (; i < lines.size(); ++i)
        if (KeyHeader(lines[i], path) && Folded(path) == wanted) break;
    if (i == lines.size()) {
        // A key recorded only through the keys below it has no values of its own.
        if (!KeyExists(Key)) return false;
        FOpen = true;
        FCurrentPath = std::string(TrimBlanks(Key));
        return true;
    }
    FOpen = true;
    FCurrentPath = path;
    for (++i; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Value lines end at the next header; lines that are neither "@=" nor a quoted name, such
        // as "#time=" lines and blanks, are skipped.
        if (!line.empty() && line.front() == '[') break;
        TValue value;
        size_t pos = 0;
        if (line.substr(0, 2) == "@=") {
            pos = 2;
        } else if (!line.empty() && line.front() == '"') {
            pos = 1;
            // A name whose closing quote is missing or not directly followed by '=' makes the line
            // no value.
            if (!Unescape(line, pos, '"', value.Name) || pos >= line.size() || line[pos] != '=') continue;
            ++pos;
        } else {
            continue;
        }
        std::string data(line.substr(pos));
        // Long hex data continues on the next lines after a trailing backslash.
        while (data.compare(0, 3, "hex") == 0 && data.back() == '\\' && i + 1 < lines.size() &&
               !lines[i + 1].starts_with('[')) {
            data.pop_back();
            data += TrimBlanks(lines[++i]);
        }
        // When a name repeats, ignoring case, the first occurrence is kept.
        if (ParseData(data, value) && !Find(value.Name)) FValues.push_back(std::move(value));
    }
    return true;
}

void TRegistry::CloseKey() {
    FOpen = false;
    FCurrentPath.clear();
    FValues.clear();
}

const TRegistry::TValue* TRegistry::Find(const std::string& Name) const {
    const std::string wanted = Folded(Name);
    for (const TValue& v : FValues)
        if (Folded(v.Name) == wanted) return &v;
    return nullptr;
}

bool TRegistry::ValueExists(const std::string& Name) const { return Find(Name) != nullptr; }

TRegDataType TRegistry::GetDataType(const std::string& Name) const {
    const TValue* v = Find(Name);
    return v ? v->Type : rdUnknown;
}

std::string TRegistry::ReadString(const std::string& Name) const {
    const TValue* v = Find(Name);
    if (!v) return {};
    if (v->Type != rdString && v->Type != rdExpandString)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    // Text is cut at its first NUL, which "\0" or a UTF-16 zero unit in hex data produces; with no
    // NUL the whole text is returned.
    return v->Text.substr(0, v->Text.find('\0'));
}

}  // namespace vrln
