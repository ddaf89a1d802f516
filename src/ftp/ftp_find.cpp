#include "ftp/ftp_find.h"

#include "platform/path_parts.h"

#include <algorithm>
#include <ctime>
#include <fnmatch.h>
#include <tuple>

namespace vrln {

namespace {

std::string WithArgument(const std::string& command, const std::string& argument) {
    return argument.empty() ? command : command + " " + argument;
}

std::optional<std::uint64_t> FileSizeOf(const FtpEntry& entry) {
    if (entry.IsLink) return std::nullopt;
    return entry.Size;
}

// "/a/b/c" -> "/a/b" and "c"; "/c" -> "/" and "c"; "c" -> "" (the current folder) and "c".
std::pair<std::string, std::string> FolderAndName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

std::vector<FtpEntry> FromFolderListing(FtpControl& control, const std::string& path);

// The wildcards of Windows names: a name part without them is one name, brackets
// included ("[c].zip" is that file, not a mask that finds "c.zip").
bool IsMask(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// A Windows mask as fnmatch takes it: "*" and "?" stay wildcards, every other
// character stands for itself.
std::string ShellPattern(const std::string& mask) {
    std::string pattern;
    for (const char c : mask) {
        if (c == '[' || c == ']' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Lists a folder (empty: the current one); MLSD first, LIST when the server lacks it.
// SingleFile: Folder may name a file, whose listing may give its whole path.
// The data is parsed as it arrives, so only the entries are ever held.
std::vector<FtpEntry> ListFolder(FtpControl& control, const std::string& folder, bool singleFile = false) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    bool facts = !control.Features().NoMlsd;
    std::optional<ListingReader> reader;
    auto collect = [&reader](const char* bytes, size_t length) { reader->Add(std::string_view(bytes, length)); };
    FtpReply r;
    if (facts) {
        reader.emplace(true, now, singleFile);
        r = control.Transfer(WithArgument("MLSD", folder), collect);
        if (r.Unsupported()) {
            control.Features().NoMlsd = true;
            facts = false;
        }
    }
    if (!facts) {
        reader.emplace(false, now, singleFile);
        r = control.Transfer(WithArgument("LIST", folder), collect);
    }
    // A refused listing of a folder is no empty folder: 450 is a transient failure,
    // and a 550 (MLSD: 501) to a folder's listing says it could not be read. Only a
    // single file's listing may answer 550 for "no such file", and that is confirmed
    // by the listing of its folder.
    if (singleFile && (r.Code == 501 || r.Code == 550)) return FromFolderListing(control, folder);
    if (!r.Positive()) throw InternetFailure(ERROR_INTERNET_EXTENDED_ERROR, "listing refused");
    return reader->Finish();
}

// The entry named by Path, from the listing of its folder (a failure if that fails).
std::vector<FtpEntry> FromFolderListing(FtpControl& control, const std::string& path) {
    // Named, not a structured binding: clang 14 (the fuzz build) cannot capture those.
    std::string folder, name;
    std::tie(folder, name) = FolderAndName(path);
    std::vector<FtpEntry> entries = ListFolder(control, folder);
    std::erase_if(entries, [&](const FtpEntry& e) { return e.Name != name; });
    return entries;
}

// MLST answers with the entry on a line of its own that starts with a blank.
std::optional<FtpEntry> MlstEntry(const FtpReply& reply) {
    size_t start = 0;
    while (start < reply.Text.size()) {
        size_t end = reply.Text.find("\r\n", start);
        if (end == std::string::npos) end = reply.Text.size();
        if (reply.Text[start] == ' ')
            return ParseFactLine(std::string_view(reply.Text).substr(start + 1, end - start - 1), true);
        start = end + 2;
    }
    return std::nullopt;
}

std::vector<FtpEntry> LookUp(FtpControl& control, const std::string& path, std::optional<LookupMemo>& memo) {
    auto remember = [&](const FtpEntry& entry) {
        memo = LookupMemo{path, FileSizeOf(entry), control.CommandsSent()};
        return std::vector<FtpEntry>{entry};
    };
    if (!control.Features().NoMlst) {
        FtpReply r = control.Command("MLST " + path);
        if (r.Positive()) {
            auto entry = MlstEntry(r);
            if (!entry || !IsSafeName(entry->Name)) return {};
            return entry->IsFolder ? ListFolder(control, path) : remember(*entry);
        }
        if (!r.Unsupported()) return {};
        control.Features().NoMlst = true;
    }
    if (!control.Features().NoSize) {
        control.EnsureType('I');  // some servers refuse SIZE in ASCII mode
        FtpReply size = control.Command("SIZE " + path);
        if (size.Code == 213) {
            FtpEntry entry;
            entry.Name = NamePartOf(path, NativeSeparators);
            if (!IsSafeName(entry.Name)) return {};
            entry.Size = std::strtoull(size.Text.c_str() + 4, nullptr, 10);
            FtpReply time = control.Command("MDTM " + path);
            if (time.Code == 213) entry.Modified = FileTimeOfStamp(std::string_view(time.Text).substr(4));
            return remember(entry);
        }
        if (size.Unsupported()) control.Features().NoSize = true;
    }
    // A folder, or a server that can tell nothing about single files.
    return ListFolder(control, path, true);
}

}  // namespace

FoundEntries FindEntries(FtpControl& Control, const std::string& SearchFile, DWORD Flags, FindMemory& Memory) {
    std::string folder, mask;
    std::tie(folder, mask) = FolderAndName(SearchFile);
    bool absolute = !folder.empty() && folder.front() == '/';

    if (!mask.empty() && !IsMask(mask)) {
        if (!(Flags & INTERNET_FLAG_RELOAD) && absolute && Memory.ListedFolder == folder && Memory.Listed) {
            auto known = std::find_if(Memory.Listed->begin(), Memory.Listed->end(),
                                      [&](const FtpEntry& e) { return e.Name == mask && !e.IsFolder; });
            if (known != Memory.Listed->end()) {
                Memory.Lookup = LookupMemo{SearchFile, FileSizeOf(*known), Control.CommandsSent()};
                return std::make_shared<const std::vector<FtpEntry>>(1, *known);
            }
        }
        return std::make_shared<const std::vector<FtpEntry>>(LookUp(Control, SearchFile, Memory.Lookup));
    }

    Memory.ListedFolder.reset();
    Memory.Listed.reset();
    auto entries = std::make_shared<const std::vector<FtpEntry>>(ListFolder(Control, folder));
    if (absolute) {
        Memory.ListedFolder = folder;
        Memory.Listed = entries;
    }
    // Servers disagree on wildcards, so the mask is applied here.
    const std::string pattern = ShellPattern(mask);
    auto matches = [&](const FtpEntry& e) {
        return mask.empty() || ::fnmatch(pattern.c_str(), e.Name.c_str(), FNM_PERIOD) == 0;
    };
    // Shared with the memory when everything matches, so a listing is held once.
    if (std::all_of(entries->begin(), entries->end(), matches)) return entries;
    std::vector<FtpEntry> kept;
    std::copy_if(entries->begin(), entries->end(), std::back_inserter(kept), matches);
    return std::make_shared<const std::vector<FtpEntry>>(std::move(kept));
}

}  // namespace vrln
