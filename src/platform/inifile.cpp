#include "platform/inifile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/format_settings.h"
#include "platform/readonly.h"
#include "platform/text.h"
#include "platform/winpath.h"

namespace vrln {
namespace {

constexpr size_t MaxValueLength = 2047;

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
    explicit TLineReader(std::string_view Text) : FText(Text) {
        if (FText.substr(0, 3) == "\xEF\xBB\xBF") FPos = 3;
    }
    bool Next(TLine& Line) {
        if (FPos >= FText.size()) return false;
        size_t nl = FText.find('\n', FPos);
        size_t end = nl == std::string_view::npos ? FText.size() : nl;
        Line.Begin = FPos;
        Line.Next = nl == std::string_view::npos ? end : nl + 1;
        if (end > FPos && FText[end - 1] == '\r') --end;
        Line.ContentEnd = end;
        FPos = Line.Next;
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

TParsedLine Parse(std::string_view Content) {
    std::string_view t = Trim(Content);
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

    const TKeyLine* Key(std::string_view Name) const {
        for (const TKeyLine& k : Keys)
            if (SameName(k.Name, Name)) return &k;
        return nullptr;
    }
};

TSectionScan ScanSection(std::string_view Text, std::string_view Section) {
    TSectionScan scan;
    TLineReader reader(Text);
    TLine line;
    while (reader.Next(line)) {
        TParsedLine p = Parse(Text.substr(line.Begin, line.ContentEnd - line.Begin));
        if (!scan.Found) {
            if (p.Kind == TLineKind::lkHeader && SameName(p.Name, Section)) {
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
std::string ReadAll(const std::string& NativePath, int& Error) {
    Error = 0;
    std::string data;
    int fd = ::open(NativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) Error = errno;
        return data;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            Error = errno;
            data.clear();
            break;
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

std::string Unquote(std::string_view Value) {
    if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front())
        Value = Value.substr(1, Value.size() - 2);
    if (Value.size() > MaxValueLength) {
        size_t cut = MaxValueLength;
        // Never split a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(Value[cut]) & 0xC0) == 0x80) --cut;
        Value = Value.substr(0, cut);
    }
    return std::string(Value);
}

std::string LineEndOf(std::string_view Text) {
    size_t nl = Text.find('\n');
    if (nl == std::string_view::npos) return "\r\n";
    return (nl > 0 && Text[nl - 1] == '\r') ? "\r\n" : "\n";
}

// The line end that finishes a last line without LF. A CR already there only lacks
// its LF: another full line end would leave that CR inside the line's text, and a
// CR alone ends no line, so what follows would join the line.
std::string Completion(std::string_view Text, const std::string& Eol) {
    return !Text.empty() && Text.back() == '\r' ? "\n" : Eol;
}

bool HasAny(std::string_view s, std::string_view Chars) { return s.find_first_of(Chars) != std::string_view::npos; }

// Temporary copies are "." + file name + TempMark + six random characters. A writer
// holds an exclusive lock on its copy until the copy is renamed into place, so a copy
// that can be locked belongs to a writer that died (killed, power cut) and is removed.
constexpr std::string_view TempMark = ".vrln-tmp-";

void SweepDeadCopies(const std::string& Folder, const std::string& Base) {
    static std::mutex guard;
    static std::set<std::string> swept;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!swept.insert(Folder + "/" + Base).second) return;
    }
    const std::string prefix = "." + Base + std::string(TempMark);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(entry.path().c_str());
        ::close(fd);
    }
}

// Removes the temporary file unless it was renamed into place; locked while it lives.
class TTempFile {
public:
    explicit TTempFile(std::string Template) : FPath(std::move(Template)) {
        FFd = ::mkstemp(FPath.data());
        if (FFd < 0) FPath.clear();
        else ::flock(FFd, LOCK_EX);
    }
    ~TTempFile() {
        if (FFd >= 0) ::close(FFd);
        if (!FPath.empty()) ::unlink(FPath.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    int Fd() const { return FFd; }
    const std::string& Path() const { return FPath; }
    bool Close() {
        int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }
    void Release() { FPath.clear(); }

private:
    std::string FPath;
    int FFd = -1;
};

mode_t NewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Reads never fail: whatever cannot be read reads as an empty file.
std::string Load(const std::string& FileName) {
    int error = 0;
    return ReadAll(ToNativePath(FileName), error);
}

[[noreturn]] void Fail(const std::string& FileName, const std::string& Reason) {
    throw EIniFileException("Unable to write to " + FileName + ": " + Reason);
}

// Text with the key set: its first line in the section replaced, or a line inserted
// after the section's last non-blank line, or the section appended.
std::string WithKey(const std::string& Text, std::string_view Section, std::string_view Ident,
                    const std::string& Value) {
    const std::string eol = LineEndOf(Text);
    const std::string keyLine = std::string(Ident) + "=" + Value;
    const TSectionScan scan = ScanSection(Text, Section);
    std::string out;
    out.reserve(Text.size() + keyLine.size() + Section.size() + 8);
    if (const TKeyLine* key = scan.Key(Ident)) {
        out.append(Text, 0, key->Line.Begin);
        out.append(key->Name).append("=").append(Value);
        out.append(Text, key->Line.ContentEnd);
    } else if (scan.Found) {
        const TLine& last = scan.LastContent;
        out.append(Text, 0, last.Next);
        if (last.Next == 0 || Text[last.Next - 1] != '\n') out.append(Completion(out, eol)).append(keyLine);
        else out.append(keyLine).append(eol);
        out.append(Text, last.Next);
    } else {
        out = Text;
        if (!out.empty() && out.back() != '\n') out.append(Completion(out, eol));
        out.append("[").append(Section).append("]").append(eol).append(keyLine).append(eol);
    }
    return out;
}

// Puts Content in place of the file at Native through a synced temporary file in the
// same folder. Existing is the current file's status, or null when there is none.
void ReplaceFile(const std::string& FileName, const std::string& Native, const struct stat* Existing,
                 const std::string& Content) {
    const size_t slash = Native.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : Native.substr(0, slash));
    const std::string base = slash == std::string::npos ? Native : Native.substr(slash + 1);
    SweepDeadCopies(folder, base);
    TTempFile temp(folder + "/." + base + std::string(TempMark) + "XXXXXX");
    if (temp.Fd() < 0) Fail(FileName, std::strerror(errno));

    const char* p = Content.data();
    size_t left = Content.size();
    while (left > 0) {
        ssize_t n = ::write(temp.Fd(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(FileName, std::strerror(errno));
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (::fchmod(temp.Fd(), Existing ? (Existing->st_mode & 07777) : NewFileMode()) != 0)
        Fail(FileName, std::strerror(errno));
    // Keep the owner of a file that root rewrites; an ordinary user cannot, and
    // then the file becomes theirs as any rewrite would make it.
    if (Existing && (Existing->st_uid != ::geteuid() || Existing->st_gid != ::getegid())) {
        [[maybe_unused]] int ignored = ::fchown(temp.Fd(), Existing->st_uid, Existing->st_gid);
    }
    if (::fsync(temp.Fd()) != 0) Fail(FileName, std::strerror(errno));
    // Renamed while still open and locked, so that no sweeper takes it for dead.
    if (::rename(temp.Path().c_str(), Native.c_str()) != 0) Fail(FileName, std::strerror(errno));
    temp.Release();
    if (!temp.Close()) Fail(FileName, std::strerror(errno));

    // The rename itself must survive a crash too.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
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
    if (exists && ModeIsReadOnly(st.st_mode)) Fail(FFileName, std::strerror(EACCES));

    int readError = 0;
    std::string text = ReadAll(native, readError);
    if (readError) Fail(FFileName, std::strerror(readError));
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
