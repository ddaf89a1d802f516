#include "ftp/ftp_find.h"

#include "platform/path_parts.h"

#include <algorithm>
#include <ctime>
#include <fnmatch.h>

namespace vrln {

namespace {

std::string WithArgument(const std::string& Command, const std::string& Argument) {
    return Argument.empty() ? Command : Command + " " + Argument;
}

// Lists a folder (empty: the current one); MLSD first, LIST when the server lacks it.
// SingleFile: Folder may name a file, whose listing may give its whole path.
// The data is parsed as it arrives, so only the entries are ever held.
std::vector<FtpEntry> ListFolder(FtpControl& Control, const std::string& Folder, bool SingleFile = false) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    bool facts = !Control.Features().NoMlsd;
    std::optional<ListingReader> reader;
    auto collect = [&reader](const char* Bytes, size_t Length) { reader->Add(std::string_view(Bytes, Length)); };
    FtpReply r;
    if (facts) {
        reader.emplace(true, now, SingleFile);
        r = Control.Transfer(WithArgument("MLSD", Folder), collect);
        if (r.Unsupported()) {
            Control.Features().NoMlsd = true;
            facts = false;
        }
    }
    if (!facts) {
        reader.emplace(false, now, SingleFile);
        r = Control.Transfer(WithArgument("LIST", Folder), collect);
    }
    // No such folder (MLSD answers 501 for what is not a folder).
    if (r.Code == 450 || r.Code == 501 || r.Code == 550) return {};
    if (!r.Positive()) throw InternetFailure(ERROR_INTERNET_EXTENDED_ERROR, "listing refused");
    return reader->Finish();
}

// MLST answers with the entry on a line of its own that starts with a blank.
std::optional<FtpEntry> MlstEntry(const FtpReply& Reply) {
    size_t start = 0;
    while (start < Reply.Text.size()) {
        size_t end = Reply.Text.find("\r\n", start);
        if (end == std::string::npos) end = Reply.Text.size();
        if (Reply.Text[start] == ' ')
            return ParseFactLine(std::string_view(Reply.Text).substr(start + 1, end - start - 1), true);
        start = end + 2;
    }
    return std::nullopt;
}

std::vector<FtpEntry> LookUp(FtpControl& Control, const std::string& Path, std::optional<LookupMemo>& Memo) {
    auto remember = [&](const FtpEntry& Entry) {
        Memo = LookupMemo{Path, Entry.Size, Control.CommandsSent()};
        return std::vector<FtpEntry>{Entry};
    };
    if (!Control.Features().NoMlst) {
        FtpReply r = Control.Command("MLST " + Path);
        if (r.Positive()) {
            auto entry = MlstEntry(r);
            if (!entry || !IsSafeName(entry->Name)) return {};
            return entry->IsFolder ? ListFolder(Control, Path) : remember(*entry);
        }
        if (!r.Unsupported()) return {};
        Control.Features().NoMlst = true;
    }
    if (!Control.Features().NoSize) {
        Control.EnsureType('I');  // some servers refuse SIZE in ASCII mode
        FtpReply size = Control.Command("SIZE " + Path);
        if (size.Code == 213) {
            FtpEntry entry;
            entry.Name = NamePartOf(Path, NativeSeparators);
            if (!IsSafeName(entry.Name)) return {};
            entry.Size = std::strtoull(size.Text.c_str() + 4, nullptr, 10);
            FtpReply time = Control.Command("MDTM " + Path);
            if (time.Code == 213) entry.Modified = FileTimeOfStamp(std::string_view(time.Text).substr(4));
            return remember(entry);
        }
        if (size.Unsupported()) Control.Features().NoSize = true;
    }
    // A folder, or a server that can tell nothing about single files.
    return ListFolder(Control, Path, true);
}

}  // namespace

FoundEntries FindEntries(FtpControl& Control, const std::string& SearchFile, DWORD Flags, FindMemory& Memory) {
    size_t slash = SearchFile.find_last_of('/');
    std::string folder = slash == std::string::npos ? "" : SearchFile.substr(0, slash == 0 ? 1 : slash);
    std::string mask = slash == std::string::npos ? SearchFile : SearchFile.substr(slash + 1);
    bool absolute = !folder.empty() && folder.front() == '/';

    if (!mask.empty() && mask.find_first_of("*?[") == std::string::npos) {
        if (!(Flags & INTERNET_FLAG_RELOAD) && absolute && Memory.ListedFolder == folder && Memory.Listed) {
            auto known = std::find_if(Memory.Listed->begin(), Memory.Listed->end(),
                                      [&](const FtpEntry& e) { return e.Name == mask && !e.IsFolder; });
            if (known != Memory.Listed->end()) {
                Memory.Lookup = LookupMemo{SearchFile, known->Size, Control.CommandsSent()};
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
    // Servers disagree on wildcards, so the mask is applied here, with shell rules.
    auto matches = [&](const FtpEntry& e) { return mask.empty() || ::fnmatch(mask.c_str(), e.Name.c_str(), FNM_PERIOD) == 0; };
    // Shared with the memory when everything matches, so a listing is held once.
    if (std::all_of(entries->begin(), entries->end(), matches)) return entries;
    std::vector<FtpEntry> kept;
    std::copy_if(entries->begin(), entries->end(), std::back_inserter(kept), matches);
    return std::make_shared<const std::vector<FtpEntry>>(std::move(kept));
}

}  // namespace vrln
