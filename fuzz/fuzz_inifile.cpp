// Initialisation files: arbitrary file contents, then one write of an arbitrary key
// and value. Input: section, key and value separated by NUL bytes, then a NUL and
// the file's initial contents. A write that is accepted must read back: the key
// exists and gives the value as reads present it (blanks around it and one pair of
// matching quotes dropped, 2047 bytes at most), and every other key of the section
// keeps its value. A refused write raises EIniFileException and leaves the file as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/inifile.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace vrln;

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "round trip broken: %s\n", what);
        std::abort();
    }
}

struct Folder {
    Folder() {
        std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                              "/vrln-fuzz-ini-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        Path = pattern;
        File = Path + "/test.ini";
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    std::string Path, File;
};

std::string Contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// What a read gives for a written value, by the reading rules of inifile.h.
std::string AsRead(std::string_view value) {
    value = Trimmed(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > 2047) {
        size_t cut = 2047;
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        value = value.substr(0, cut);
    }
    return std::string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static Folder folder;
    const std::string input(reinterpret_cast<const char*>(Data), Size);
    std::vector<std::string> parts;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t nul = input.find('\0', at);
        if (nul == std::string::npos) return 0;
        parts.push_back(input.substr(at, nul - at));
        at = nul + 1;
    }
    const std::string& section = parts[0];
    const std::string& key = parts[1];
    const std::string& value = parts[2];
    const std::string initial = input.substr(at);
    {
        std::ofstream out(folder.File, std::ios::binary | std::ios::trunc);
        out.write(initial.data(), std::streamsize(initial.size()));
    }

    TIniFile ini(folder.File);
    std::vector<std::pair<std::string, std::string>> before;
    for (const std::string& name : ini.ReadSection(section))
        before.emplace_back(name, ini.ReadString(section, name, "\x01"));
    (void)ini.ReadInteger(section, key, 7);
    (void)ini.ReadDateTime(section, key, 0);

    try {
        ini.WriteString(section, key, value);
    } catch (const EIniFileException&) {
        Require(Contents(folder.File) == initial, "a refused write changed the file");
        return 0;
    }
    Require(ini.ValueExists(section, key), "the key written is missing");
    Require(ini.SectionExists(section), "the section written is missing");
    Require(ini.ReadString(section, key, "\x01") == AsRead(value), "the value read differs from the value written");
    for (const auto& [name, old] : before) {
        // The key written may be one of them under another case.
        const std::string expected = AnsiSameText(name, Trimmed(key)) ? AsRead(value) : old;
        Require(ini.ReadString(section, name, "\x01") == expected, "another key of the section changed");
    }
    return 0;
}
