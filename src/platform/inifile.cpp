#include "platform/inifile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/format_settings.h"
#include "platform/path_parts.h"
#include "platform/readonly.h"
#include "platform/text.h"
#include "platform/winpath.h"

namespace vrln {
namespace {

constexpr size_t kMaxValueLength = 2047;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) { return AnsiSameText(a, b); }

// One line of the file: [Begin, ContentEnd) is its text, Next the start of the next
// line (ContentEnd + length of its line end; equal to ContentEnd on a last line
// without one).
struct TLine {
    size_t Begin, ContentEnd, Next;
};

class TLineReader {
public:
    explicit TLineReader(std::string_view text) : FText(text) {
        if (FText.substr(0, 3) == "\xEF\xBB\xBF") FPos = 3;
    }
    // Lines from the one that starts at From.
    TLineReader(std::string_view text, size_t from) : FText(text), FPos(from) {}
    bool Next(TLine& line) {
        if (FPos >= FText.size()) return false;
        size_t nl = FText.find('\n', FPos);
        size_t end = nl == std::string_view::npos ? FText.size() : nl;
        line.Begin = FPos;
        line.Next = nl == std::string_view::npos ? end : nl + 1;
        if (end > FPos && FText[end - 1] == '\r') --end;
        line.ContentEnd = end;
        FPos = line.Next;
        return true;
    }

private:
    std::string_view FText;
    size_t FPos = 0;
};

enum class TLineKind { lkBlank, lkComment, lkHeader, lkKey, lkOther };

struct TParsedLine {
    TLineKind Kind;
    std::string_view Name;   // section or key name, trimmed
    std::string_view Value;  // key value, trimmed
};

TParsedLine Parse(std::string_view content) {
    std::string_view t = Trim(content);
    if (t.empty()) return {TLineKind::lkBlank, {}, {}};
    if (t.front() == ';' || t.front() == '#') return {TLineKind::lkComment, {}, {}};
    if (t.front() == '[') {
        std::string_view inner = t.substr(1);
        size_t close = inner.rfind(']');
        if (close != std::string_view::npos) inner = inner.substr(0, close);
        return {TLineKind::lkHeader, Trim(inner), {}};
    }
    size_t eq = t.find('=');
    if (eq == std::string_view::npos || Trim(t.substr(0, eq)).empty()) return {TLineKind::lkOther, {}, {}};
    return {TLineKind::lkKey, Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

struct TKeyLine {
    TLine Line;
    std::string_view Name, Value;
};

// What the first section of a given name holds, with the offsets a write needs.
struct TSectionScan {
    bool Found = false;
    TLine LastContent{};  // header or last non-blank line of the section
    std::vector<TKeyLine> Keys;

    const TKeyLine* Key(std::string_view name) const {
        for (const TKeyLine& k : Keys)
            if (SameName(k.Name, name)) return &k;
        return nullptr;
    }
};

std::string_view ContentOf(std::string_view text, const TLine& line) {
    return text.substr(line.Begin, line.ContentEnd - line.Begin);
}

// The section whose header is Header: its keys up to the next header.
TSectionScan ScanFrom(std::string_view text, const TLine& header) {
    TSectionScan scan;
    scan.Found = true;
    scan.LastContent = header;
    TLineReader reader(text, header.Next);
    TLine line;
    while (reader.Next(line)) {
        TParsedLine p = Parse(ContentOf(text, line));
        if (p.Kind == TLineKind::lkHeader) break;
        if (p.Kind != TLineKind::lkBlank) scan.LastContent = line;
        if (p.Kind == TLineKind::lkKey) scan.Keys.push_back({line, p.Name, p.Value});
    }
    return scan;
}

TSectionScan ScanSection(std::string_view text, std::string_view section) {
    TLineReader reader(text);
    TLine line;
    while (reader.Next(line)) {
        TParsedLine p = Parse(ContentOf(text, line));
        if (p.Kind == TLineKind::lkHeader && SameName(p.Name, section)) return ScanFrom(text, line);
    }
    return {};
}

// Equal for names that SameName finds equal (FNV-1a of the lower-cased characters).
uint64_t NameHash(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t pos = 0; pos < name.size();) {
        hash ^= LowerCaseChar(Utf8Next(name, pos));
        hash *= 1099511628211ull;
    }
    return hash;
}

// The first section named Section, through Headers: the hash of each header's name
// and the offset of its line, sorted.
TSectionScan ScanIndexed(std::string_view text, const std::vector<std::pair<uint64_t, size_t>>& headers,
                         std::string_view section) {
    const std::string_view name = Trim(section);
    const uint64_t hash = NameHash(name);
    for (auto it = std::lower_bound(headers.begin(), headers.end(), std::pair<uint64_t, size_t>(hash, 0));
         it != headers.end() && it->first == hash; ++it) {
        TLine header{};
        TLineReader(text, it->second).Next(header);
        if (SameName(Parse(ContentOf(text, header)).Name, name)) return ScanFrom(text, header);
    }
    return {};
}

// The whole file, or nothing when it is missing; Error gets errno for any other
// failure (0 when none).
std::string ReadAll(const std::string& nativePath, int& error) {
    error = 0;
    std::string data;
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) error = errno;
        return data;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            data.clear();
            break;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValueLength) {
        size_t cut = kMaxValueLength;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value = value.substr(0, cut);
    }
    return std::string(value);
}

std::string LineEndOf(std::string_view text) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return "\r\n";
    return (nl > 0 && text[nl - 1] == '\r') ? "\r\n" : "\n";
}

// The line end that finishes a last line without LF. A CR already there only lacks
// its LF: another full line end would leave that CR inside the line's text, and a
// CR alone ends no line, so what follows would join the line.
std::string Completion(std::string_view text, const std::string& eol) {
    return !text.empty() && text.back() == '\r' ? "\n" : eol;
}

bool HasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

// Temporary copies are "." + file name + TempMark + six random characters, locked by
// their writer until renamed into place (see TReplacementFile); a copy that can be
// locked belongs to a writer that died (killed, power cut) and is removed.
constexpr std::string_view kTempMark = ".vrln-tmp-";

// How the file stores its text: as bytes (UTF-8 here, the ANSI code page), or as
// UTF-16 behind a byte-order mark, as Windows programs write Unicode profile files.
enum class TFileEncoding { feBytes, feUtf16LE, feUtf16BE };

struct TFileText {
    std::string Text;  // UTF-8
    TFileEncoding Encoding = TFileEncoding::feBytes;
};

TFileText Decoded(std::string bytes) {
    TFileText file;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') file.Encoding = TFileEncoding::feUtf16LE;
    else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') file.Encoding = TFileEncoding::feUtf16BE;
    else {
        file.Text = std::move(bytes);
        return file;
    }
    const bool little = file.Encoding == TFileEncoding::feUtf16LE;
    {
        TUtf16Sink sink(file.Text);
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
            sink.Unit(static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second));
        }
    }
    // A last byte short of a unit.
    if (bytes.size() % 2) Utf8Append(file.Text, ReplacementChar);
    return file;
}

std::string Encoded(const TFileText& file) {
    if (file.Encoding == TFileEncoding::feBytes) return file.Text;
    const bool little = file.Encoding == TFileEncoding::feUtf16LE;
    const std::u16string units = Utf8ToUtf16(file.Text);
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    bytes.reserve(2 + 2 * units.size());
    for (const char16_t unit : units) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += little ? low : high;
        bytes += little ? high : low;
    }
    return bytes;
}

// Whether UTF-16 holds Text as it is: malformed UTF-8 would come back as U+FFFD.
bool Utf16Holds(std::string_view text) {
    std::string back;
    {
        TUtf16Sink sink(back);
        for (const char16_t unit : Utf8ToUtf16(text)) sink.Unit(unit);
    }
    return back == text;
}

// Reads never fail: whatever cannot be read reads as an empty file.
std::string Load(const std::string& fileName) {
    int error = 0;
    return Decoded(ReadAll(ToNativePath(fileName), error)).Text;
}

[[noreturn]] void Fail(const std::string& fileName, const std::string& reason, int error = 0) {
    throw EIniFileException("Unable to write to " + fileName + ": " + reason, error);
}

[[noreturn]] void FailWith(const std::string& fileName, int error) { Fail(fileName, std::strerror(error), error); }

// Text with the key set: its first line in the section replaced, or a line inserted
// after the section's last non-blank line, or the section appended.
std::string WithKey(const std::string& text, std::string_view section, std::string_view ident,
                    const std::string& value) {
    const std::string eol = LineEndOf(text);
    const std::string keyLine = std::string(ident) + "=" + value;
    const TSectionScan scan = ScanSection(text, section);
    std::string out;
    out.reserve(text.size() + keyLine.size() + section.size() + 8);
    if (const TKeyLine* key = scan.Key(ident)) {
        out.append(text, 0, key->Line.Begin);
        out.append(key->Name).append("=").append(value);
        out.append(text, key->Line.ContentEnd);
    } else if (scan.Found) {
        const TLine& last = scan.LastContent;
        out.append(text, 0, last.Next);
        if (last.Next == 0 || text[last.Next - 1] != '\n') out.append(Completion(out, eol)).append(keyLine);
        else out.append(keyLine).append(eol);
        out.append(text, last.Next);
    } else {
        out = text;
        if (!out.empty() && out.back() != '\n') out.append(Completion(out, eol));
        out.append("[").append(section).append("]").append(eol).append(keyLine).append(eol);
    }
    return out;
}

// Puts Content in place of the file at Native through a synced temporary file in the
// same folder. Existing is the current file's status, or null when there is none.
void ReplaceFile(const std::string& fileName, const std::string& native, const struct stat* existing,
                 const std::string& content) {
    const std::string folder = NativeFolderOf(native);
    const std::string base = NamePartOf(native, NativeSeparators);
    const std::string tempPrefix = "." + base + std::string(kTempMark);
    SweepAbandonedFiles(folder, base, [&](std::string_view name) {
        return name.size() == tempPrefix.size() + 6 && name.substr(0, tempPrefix.size()) == tempPrefix;
    });
    TReplacementFile temp(folder, tempPrefix, "");
    if (!temp.IsOpen()) FailWith(fileName, errno);
    if (!temp.Write(content.data(), content.size())) FailWith(fileName, errno);
    if (::fchmod(temp.Handle(), existing ? (existing->st_mode & 07777) : NewFileMode()) != 0) FailWith(fileName, errno);
    // Keep the owner of a file that root rewrites; an ordinary user cannot, and
    // then the file becomes theirs as any rewrite would make it.
    if (existing && (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())) {
        [[maybe_unused]] int ignored = ::fchown(temp.Handle(), existing->st_uid, existing->st_gid);
    }
    if (!temp.Commit(native)) FailWith(fileName, errno);
}

}  // namespace

TIniFile::TIniFile(std::string FileName) : FFileName(std::move(FileName)) {}

bool TIniFile::SectionExists(const std::string& Section) const {
    return TIniSnapshot(FFileName).SectionExists(Section);
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
    return TIniSnapshot(FFileName).ValueExists(Section, Ident);
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
    return TIniSnapshot(FFileName).ReadSection(Section);
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
    return TIniSnapshot(FFileName).ReadString(Section, Ident, Default);
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
    return TIniSnapshot(FFileName).ReadInteger(Section, Ident, Default);
}

TDateTime TIniFile::ReadDateTime(const std::string& Section, const std::string& Ident, TDateTime Default) const {
    return TIniSnapshot(FFileName).ReadDateTime(Section, Ident, Default);
}

void TIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
    WriteStrings({{Section, Ident, Value}});
}

void TIniFile::WriteStrings(const std::vector<TIniWrite>& Writes) {
    if (Writes.empty()) return;
    for (const TIniWrite& w : Writes) {
        const std::string_view section = Trim(w.Section), ident = Trim(w.Ident);
        if (section.empty() || ident.empty()) Fail(FFileName, "empty section or key name");
        if (HasAny(section, std::string_view("\r\n\0", 3)) || HasAny(ident, std::string_view("\r\n\0=", 4)) ||
            HasAny(w.Value, std::string_view("\r\n\0", 3)) || HasAny(ident.substr(0, 1), "[;#"))
            Fail(FFileName, "a name or value that would change the file's structure");
    }

    std::string native = ToNativePath(FFileName);
    struct stat st {};
    bool exists = ::lstat(native.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // Replace what the link points at, not the link.
        if (char* real = ::realpath(native.c_str(), nullptr)) {
            native = real;
            std::free(real);
        }
        exists = ::stat(native.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) Fail(FFileName, "not a regular file");
    if (exists && ModeIsReadOnly(st.st_mode)) FailWith(FFileName, EACCES);

    int readError = 0;
    TFileText file = Decoded(ReadAll(native, readError));
    if (readError) FailWith(FFileName, readError);
    if (file.Encoding != TFileEncoding::feBytes)
        for (const TIniWrite& w : Writes)
            if (!Utf16Holds(w.Section) || !Utf16Holds(w.Ident) || !Utf16Holds(w.Value))
                Fail(FFileName, "text that the file's UTF-16 cannot hold");
    for (const TIniWrite& w : Writes) file.Text = WithKey(file.Text, Trim(w.Section), Trim(w.Ident), w.Value);
    ReplaceFile(FFileName, native, exists ? &st : nullptr, Encoded(file));
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value) {
    WriteString(Section, Ident, DateTimeToStr(Value));
}

// ---- TIniSnapshot ----

TIniSnapshot::TIniSnapshot(const std::string& FileName) : FText(Load(FileName)) {
    TLineReader reader(FText);
    TLine line;
    while (reader.Next(line)) {
        const std::string_view content = Trim(ContentOf(FText, line));
        if (content.empty() || content.front() != '[') continue;
        FHeaders.emplace_back(NameHash(Parse(content).Name), line.Begin);
    }
    // By hash, and by place in the file among equal hashes: the first section of a
    // name is met first.
    std::sort(FHeaders.begin(), FHeaders.end());
}

bool TIniSnapshot::SectionExists(const std::string& Section) const {
    return !ScanIndexed(FText, FHeaders, Section).Keys.empty();
}

bool TIniSnapshot::ValueExists(const std::string& Section, const std::string& Ident) const {
    return ScanIndexed(FText, FHeaders, Section).Key(Trim(Ident)) != nullptr;
}

std::vector<std::string> TIniSnapshot::ReadSection(const std::string& Section) const {
    const TSectionScan scan = ScanIndexed(FText, FHeaders, Section);
    std::vector<std::string> names;
    for (const TKeyLine& k : scan.Keys)
        if (scan.Key(k.Name) == &k) names.emplace_back(k.Name);
    return names;
}

std::string TIniSnapshot::ReadString(const std::string& Section, const std::string& Ident,
                                     const std::string& Default) const {
    const TSectionScan scan = ScanIndexed(FText, FHeaders, Section);
    const TKeyLine* key = scan.Key(Trim(Ident));
    return key ? Unquote(key->Value) : Default;
}

int32_t TIniSnapshot::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
    return StrToIntDef(ReadString(Section, Ident, ""), Default);
}

TDateTime TIniSnapshot::ReadDateTime(const std::string& Section, const std::string& Ident, TDateTime Default) const {
    const std::string text = ReadString(Section, Ident, "");
    TDateTime value;
    if (text.empty() || !TryStrToDateTime(text, value)) return Default;
    return value;
}

}  // namespace vrln
