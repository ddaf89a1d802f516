#include "platform/inifile.h"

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

TSectionScan ScanSection(std::string_view text, std::string_view section) {
    TSectionScan scan;
    TLineReader reader(text);
    TLine line;
    while (reader.Next(line)) {
        TParsedLine p = Parse(text.substr(line.Begin, line.ContentEnd - line.Begin));
        if (!scan.Found) {
            if (p.Kind == TLineKind::lkHeader && SameName(p.Name, section)) {
                scan.Found = true;
                scan.LastContent = line;
            }
            continue;
        }
        if (p.Kind == TLineKind::lkHeader) break;
        if (p.Kind != TLineKind::lkBlank) scan.LastContent = line;
        if (p.Kind == TLineKind::lkKey) scan.Keys.push_back({line, p.Name, p.Value});
    }
    return scan;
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

// Reads never fail: whatever cannot be read reads as an empty file.
std::string Load(const std::string& fileName) {
    int error = 0;
    return ReadAll(ToNativePath(fileName), error);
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
    return !ScanSection(Load(FFileName), Trim(Section)).Keys.empty();
}

bool TIniFile::ValueExists(const std::string& Section, const std::string& Ident) const {
    return ScanSection(Load(FFileName), Trim(Section)).Key(Trim(Ident)) != nullptr;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& Section) const {
    std::string text = Load(FFileName);
    TSectionScan scan = ScanSection(text, Trim(Section));
    std::vector<std::string> names;
    for (const TKeyLine& k : scan.Keys)
        if (scan.Key(k.Name) == &k) names.emplace_back(k.Name);
    return names;
}

std::string TIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const {
    std::string text = Load(FFileName);
    const TSectionScan scan = ScanSection(text, Trim(Section));
    const TKeyLine* key = scan.Key(Trim(Ident));
    return key ? Unquote(key->Value) : Default;
}

int32_t TIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) const {
    return StrToIntDef(ReadString(Section, Ident, ""), Default);
}

TDateTime TIniFile::ReadDateTime(const std::string& Section, const std::string& Ident, TDateTime Default) const {
    std::string text = ReadString(Section, Ident, "");
    TDateTime value;
    if (text.empty() || !TryStrToDateTime(text, value)) return Default;
    return value;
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
    std::string text = ReadAll(native, readError);
    if (readError) FailWith(FFileName, readError);
    for (const TIniWrite& w : Writes) text = WithKey(text, Trim(w.Section), Trim(w.Ident), w.Value);
    ReplaceFile(FFileName, native, exists ? &st : nullptr, text);
}

void TIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) {
    WriteString(Section, Ident, std::to_string(Value));
}

void TIniFile::WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value) {
    WriteString(Section, Ident, DateTimeToStr(Value));
}

}  // namespace vrln
