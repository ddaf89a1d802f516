#include "platform/winpath.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/name_case.h"

namespace fs = std::filesystem;

namespace vrln {
namespace {

std::string Slashed(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasDrive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Canonical form for prefix comparisons; falls back to the lexical form when the
// folder does not exist.
std::string Canonical(const std::string& native) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(native, ec);
    if (ec) p = fs::path(native).lexically_normal();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The part of Native below Root ("" when equal), or false when Native is not inside.
bool Below(const std::string& native, const std::string& root, std::string& rest) {
    if (root == "/") return false;
    if (native.compare(0, root.size(), root) != 0) return false;
    if (native.size() == root.size()) {
        rest.clear();
        return true;
    }
    if (native[root.size()] != '/') return false;
    rest = native.substr(root.size());
    return true;
}

std::string WindowsForm(char letter, const std::string& rest) {
    std::string out(1, letter);
    out += ':';
    if (rest.empty()) return out + '\\';
    for (char c : rest) out += (c == '/') ? '\\' : c;
    return out;
}

}  // namespace

std::string WinePrefix() {
    if (const char* env = std::getenv("WINEPREFIX"); env && *env) {
        std::string p = env;
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        return p;
    }
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/root") + "/.wine";
}

std::string DriveRoot(char Letter) {
    char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)));
    if (upper == 'C') return WinePrefix() + "/drive_c";
    if (upper == 'Z') return "/";
    // Other letters are whatever the prefix's dosdevices link says; a missing link
    // leaves a path that does not exist, so every access fails like a missing drive.
    return WinePrefix() + "/dosdevices/" + static_cast<char>(std::tolower(static_cast<unsigned char>(Letter))) + ":";
}

char DriveLetterOf(const std::string& WindowsPath) {
    if (HasDrive(WindowsPath)) return static_cast<char>(std::toupper(static_cast<unsigned char>(WindowsPath[0])));
    return 0;
}

std::string ToNativePath(const std::string& WindowsPath, bool* Exists) {
    if (Exists) *Exists = false;
    if (WindowsPath.empty()) return WindowsPath;
    if (WindowsPath[0] == '/') return Slashed(WindowsPath);
    std::string native;  // the native part, taken as it is, then the rest
    size_t rest = 0;
    if (HasDrive(WindowsPath)) {
        native = DriveRoot(WindowsPath[0]);
        rest = 2;
        if (rest == WindowsPath.size()) return native;
    } else if (IsSeparator(WindowsPath[0])) {
        native = DriveRoot(CurrentDriveLetter());
    }
    if (native == "/") native.clear();  // Z:: the Windows part starts at the root's own slash
    const size_t from = native.size();
    native.reserve(from + WindowsPath.size() - rest + 1);
    // There is no per-drive current folder here: "c:name" means "c:\name".
    if (rest == 2 && !IsSeparator(WindowsPath[2])) native += '/';
    for (size_t at = rest; at < WindowsPath.size(); ++at) native += WindowsPath[at] == '\\' ? '/' : WindowsPath[at];
    return WithExistingSpelling(native, from, Exists);
}

std::string ToWindowsPath(const std::string& NativePath) {
    std::string native = Canonical(NativePath);
    std::string rest;
    if (Below(native, Canonical(DriveRoot('C')), rest)) return WindowsForm('C', rest);

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(WinePrefix() + "/dosdevices", ec)) {
        std::string name = entry.path().filename().string();
        if (name.size() != 2 || name[1] != ':' || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (letter == 'C' || letter == 'Z') continue;
        if (Below(native, Canonical(entry.path().string()), rest)) return WindowsForm(letter, rest);
    }
    return WindowsForm('Z', native == "/" ? std::string() : native);
}

char CurrentDriveLetter() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return 'Z';
    return ToWindowsPath(cwd.string())[0];
}

}  // namespace vrln
