#include "platform/name_case.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/folder_listings.h"
#include "platform/text.h"

namespace vrln {
namespace {

// Never the first byte of a well-formed sequence: marks a malformed byte kept as it
// is, so that it cannot fold into the same form as a character.
constexpr char kMalformedMark = '\xFF';

// The absolute folder where the components from From on are looked up, without a
// trailing slash ("" is the root); false when the current folder is unknown.
bool LookupFolderOf(const std::string& nativePath, size_t from, std::string& folder) {
    folder = nativePath.substr(0, from);
    if (nativePath[0] != '/') {
        std::error_code ec;
        const std::string cwd = std::filesystem::current_path(ec).string();
        if (ec) return false;
        folder = folder.empty() ? cwd : cwd + "/" + folder;
    }
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    return true;
}

}  // namespace

std::string FoldedName(std::string_view Name) {
    std::string out;
    out.reserve(Name.size());
    for (size_t pos = 0; pos < Name.size();) {
        const auto byte = static_cast<unsigned char>(Name[pos]);
        if (byte < 0x80) {
            out += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 32 : byte);
            ++pos;
            continue;
        }
        const size_t start = pos;
        const char32_t c = Utf8Next(Name, pos);
        if (c == ReplacementChar && pos - start == 1) {
            out += kMalformedMark;
            out += static_cast<char>(byte);
            continue;
        }
        Utf8Append(out, UpperCaseChar(c));
    }
    return out;
}

std::string WithExistingSpelling(const std::string& NativePath, size_t From, bool* Exists) {
    bool found = false;
    if (!Exists) Exists = &found;
    *Exists = false;
    if (From >= NativePath.size()) return NativePath;
    TFolderListings::TWalk walk(TFolderListings::Instance());

    // The folders of an absolute path were found before: only its last name is looked up.
    const size_t lastSlash = NativePath.rfind('/');
    const bool absolute = NativePath[0] == '/';
    std::string_view given;
    if (absolute && lastSlash != std::string::npos && lastSlash >= From) {
        const std::string_view last = std::string_view(NativePath).substr(lastSlash + 1);
        if (!last.empty() && last != "." && last != "..") {
            given = std::string_view(NativePath).substr(0, lastSlash);
            if (const std::string* spelling = walk.FoundSpelling(given)) {
                const std::vector<std::string>& names = walk.NamesInFound(FoldedName(last));
                *Exists = !names.empty();
                const bool asGiven = names.empty() || std::binary_search(names.begin(), names.end(), last);
                std::string out;
                out.reserve(spelling->size() + NativePath.size() - lastSlash);
                out += *spelling;
                out += '/';
                out += asGiven ? last : std::string_view(names.front());
                return out;
            }
        }
    }

    struct stat st {};
    // Every name exists as spelt, and the exact spelling comes first.
    if (::lstat(NativePath.c_str(), &st) == 0) {
        *Exists = true;
        return NativePath;
    }

    std::string folder;
    if (!LookupFolderOf(NativePath, From, folder)) return NativePath;

    std::string out = NativePath.substr(0, From);
    bool exists = true;  // every component so far is there
    bool looked = true;  // and every one was looked up, none skipped as a dot
    for (size_t pos = From; pos < NativePath.size();) {
        if (NativePath[pos] == '/') {
            out += '/';
            ++pos;
            continue;
        }
        const size_t end = std::min(NativePath.find('/', pos), NativePath.size());
        std::string name = NativePath.substr(pos, end - pos);
        pos = end;
        if (name == "." || name == "..") looked = false;
        if (exists && name != "." && name != "..") {
            const std::vector<std::string>* names = walk.NamesFoldedAs(folder, FoldedName(name));
            // The last name was looked up in its folder: the folders' spelling holds for its neighbours.
            if (pos == NativePath.size() && looked && !given.empty())
                walk.RememberSpelling(given, out.substr(0, out.size() - 1));
            if (!names) exists = ::lstat((folder + "/" + name).c_str(), &st) == 0;
            else if (names->empty()) exists = false;
            else if (!std::binary_search(names->begin(), names->end(), name)) name = names->front();
        }
        out += name;
        if (exists) folder += "/" + name;
    }
    *Exists = exists;
    return out;
}

}  // namespace vrln
