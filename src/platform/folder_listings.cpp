#include "platform/folder_listings.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/dir_handle.h"
#include "platform/name_case.h"

namespace vrln {
namespace {

constexpr uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The watch itself ended, or the folder went away or moved: its listing means nothing now.
constexpr uint32_t kFolderGone = IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

std::string SystemPath(const std::string& folder) { return folder.empty() ? std::string("/") : folder; }

// A path through "." or "..": the folder it names has another path too, whose
// notifications would not reach this one.
bool GoesThroughDots(const std::string& folder) {
    for (size_t at = folder.find("/."); at != std::string::npos; at = folder.find("/.", at + 1)) {
        size_t end = at + 2;
        if (end < folder.size() && folder[end] == '.') ++end;
        if (end == folder.size() || folder[end] == '/') return true;
    }
    return false;
}

// Calls Take with every name in Folder; false when it cannot be read. Device and Inode
// receive the identity of the folder read.
template <typename Take>
bool ReadNames(const std::string& folder, Take take, unsigned long& device, unsigned long& inode) {
    DirHandle dir(::opendir(SystemPath(folder).c_str()));
    if (!dir) return false;
    struct stat st {};
    if (::fstat(::dirfd(dir.get()), &st) != 0) return false;
    device = st.st_dev;
    inode = st.st_ino;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) take(entry->d_name);
        errno = 0;
    }
    return errno == 0;
}

bool SameFolder(const std::string& folder, unsigned long device, unsigned long inode) {
    struct stat st {};
    return ::stat(SystemPath(folder).c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

const std::vector<std::string> kNoNames;

}  // namespace

TFolderListings::TFolderListings() {
    FNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The notification queue is shared with a forked child: the child starts afresh
    // with its own, and nobody holds the lock while the process is copied.
    ::pthread_atfork([] { Instance().FGuard.lock(); }, [] { Instance().FGuard.unlock(); },
                     [] {
                         Instance().StartAfresh();
                         Instance().FGuard.unlock();
                     });
}

TFolderListings::~TFolderListings() {
    if (FNotify >= 0) ::close(FNotify);
}

TFolderListings& TFolderListings::Instance() {
    static TFolderListings listings;
    return listings;
}

void TFolderListings::StartAfresh() {
    if (FNotify >= 0) ::close(FNotify);
    FKept.clear();
    FFolderOfWatch.clear();
    FAnchorsOfWatch.clear();
    FSpellings.clear();
    ++FGeneration;
    FNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

void TFolderListings::TakeInChanges() {
    if (FNotify < 0) return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(FNotify, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // EAGAIN: nothing has happened
        const char* const end = buffer + got;
        for (const char* at = buffer; at < end;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                ForgetAll();
                continue;
            }
            const auto watched = FFolderOfWatch.find(event->wd);
            if (watched == FFolderOfWatch.end()) {
                // Above an anchored folder: only the name on the way matters.
                const auto anchors = FAnchorsOfWatch.find(event->wd);
                if (anchors == FAnchorsOfWatch.end()) continue;  // a watch already given up
                std::vector<std::string> moved;
                for (const TAnchorLink& link : anchors->second)
                    if (event->mask & kFolderGone || (event->len > 0 && link.Name == event->name))
                        moved.push_back(link.Folder);
                for (const std::string& folder : moved) ForgetFrom(folder);
                continue;
            }
            if (event->mask & kFolderGone) {
                ForgetFrom(std::string(watched->second->first));
                continue;
            }
            if (event->len == 0) continue;
            // A name made and at once renamed away or removed (a file written under a
            // temporary name, then put in place) leaves the folder as it was.
            if (event->mask & IN_CREATE && at < end) {
                const auto* next = reinterpret_cast<const inotify_event*>(at);
                if (next->wd == event->wd && next->mask & (IN_MOVED_FROM | IN_DELETE) &&
                    std::strcmp(next->name, event->name) == 0) {
                    at += sizeof(inotify_event) + next->len;
                    continue;
                }
            }
            ApplyNameChange(watched->second, event->name, event->mask & (IN_CREATE | IN_MOVED_TO));
        }
        // Room was left for the longest event: the queue held no more when it was read.
        if (static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
}

void TFolderListings::ApplyNameChange(std::map<std::string, TListing>::iterator Kept, const std::string& Name,
                                      bool Added) {
    auto& byKey = Kept->second.ByKey;
    const std::string key = FoldedName(Name);
    std::vector<std::string>& names = byKey[key];
    const auto at = std::lower_bound(names.begin(), names.end(), Name);
    const bool present = at != names.end() && *at == Name;
    // Another spelling of the same name was there: a spelling found may change.
    if (Added != present && names.size() > (present ? 1u : 0u)) ++FGeneration;
    if (Added && !present) names.insert(at, Name);
    if (!Added && present) names.erase(at);
    if (names.empty()) byKey.erase(key);
    // Whatever was kept under that name is another folder now, or none.
    if (Kept->second.KeptChildren > 0) ForgetFrom(Kept->first + "/" + Name);
}

TFolderListings::TListing* TFolderListings::KeptParentOf(const std::string& Folder) {
    const size_t slash = Folder.rfind('/');
    if (slash == std::string::npos) return nullptr;
    const auto parent = FKept.find(Folder.substr(0, slash));
    return parent == FKept.end() ? nullptr : &parent->second;
}

void TFolderListings::Forget(std::map<std::string, TListing>::iterator Kept) {
    if (TListing* parent = KeptParentOf(Kept->first)) --parent->KeptChildren;
    if (Kept->second.Anchored) DropAnchors(Kept->first);
    ::inotify_rm_watch(FNotify, Kept->second.Watch);
    FFolderOfWatch.erase(Kept->second.Watch);
    FKept.erase(Kept);
    ++FGeneration;
}

void TFolderListings::ForgetFrom(const std::string& Path) {
    if (const auto self = FKept.find(Path); self != FKept.end()) Forget(self);
    // Every path below begins with Path + "/", and those sort together.
    const std::string below = Path + "/";
    for (auto it = FKept.lower_bound(below); it != FKept.end() && it->first.compare(0, below.size(), below) == 0;)
        Forget(it++);
}

void TFolderListings::ForgetAll() {
    while (!FKept.empty()) Forget(FKept.begin());
}

TFolderListings::TListing* TFolderListings::Keep(const std::string& Folder) {
    if (FNotify < 0 || GoesThroughDots(Folder)) return nullptr;
    if (FKept.size() >= kMaxKeptFolders) ForgetAll();
    // Watched before it is read: a change made while it is read is notified as well,
    // and taking it in again changes nothing.
    const int watch = ::inotify_add_watch(FNotify, SystemPath(Folder).c_str(), kWatchedChanges);
    if (watch < 0) return nullptr;
    // The same folder already kept under another path (a symbolic link): that path
    // keeps the watch, this one is read every time.
    if (FFolderOfWatch.count(watch)) return nullptr;
    // A folder watched as one above an anchored folder: that one goes back to checks.
    DropAnchorsOn(watch);
    TListing listing;
    listing.Watch = watch;
    const auto take = [&listing](const char* name) { listing.ByKey[FoldedName(name)].emplace_back(name); };
    if (!ReadNames(Folder, take, listing.Device, listing.Inode)) {
        ::inotify_rm_watch(FNotify, watch);
        return nullptr;
    }
    for (auto& [key, names] : listing.ByKey) std::sort(names.begin(), names.end());
    const std::string below = Folder + "/";
    for (auto it = FKept.lower_bound(below); it != FKept.end() && it->first.compare(0, below.size(), below) == 0; ++it)
        if (it->first.find('/', below.size()) == std::string::npos) ++listing.KeptChildren;
    if (TListing* parent = KeptParentOf(Folder)) ++parent->KeptChildren;
    const auto kept = FKept.insert_or_assign(Folder, std::move(listing)).first;
    FFolderOfWatch.emplace(watch, kept);
    return &kept->second;
}

TFolderListings::TWalk::TWalk(TFolderListings& Listings) : FLock(Listings.FGuard), FListings(Listings) {
    FListings.TakeInChanges();
}

bool TFolderListings::StillAt(const std::string& Folder, TListing& Listing) {
    if (Listing.Anchored) return true;
    if (!SameFolder(Folder, Listing.Device, Listing.Inode)) return false;
    if (!Listing.AnchorTried) Anchor(Folder, Listing);
    return true;
}

void TFolderListings::Anchor(const std::string& Folder, TListing& Listing) {
    Listing.AnchorTried = true;
    if (Folder.empty()) {  // the root: nothing above it can change
        Listing.Anchored = true;
        return;
    }
    if (Folder[0] != '/' || Folder.find("//") != std::string::npos) return;
    std::vector<std::pair<int, std::string>> links;
    std::vector<int> made;  // watches that did not exist before
    bool ok = true;
    for (size_t slash = 0; ok && slash < Folder.size();) {
        const size_t end = std::min(Folder.find('/', slash + 1), Folder.size());
        const std::string above = Folder.substr(0, slash);
        const int watch = ::inotify_add_watch(FNotify, SystemPath(above).c_str(), kWatchedChanges);
        // Watched before the name is checked, so that no change in between goes unseen.
        struct stat st {};
        ok = watch >= 0 && !FFolderOfWatch.count(watch) && ::lstat(Folder.substr(0, end).c_str(), &st) == 0 &&
             S_ISDIR(st.st_mode);
        if (watch >= 0 && !FFolderOfWatch.count(watch) && !FAnchorsOfWatch.count(watch) &&
            std::find(made.begin(), made.end(), watch) == made.end())
            made.push_back(watch);
        if (ok) links.emplace_back(watch, Folder.substr(slash + 1, end - slash - 1));
        slash = end;
    }
    ok = ok && SameFolder(Folder, Listing.Device, Listing.Inode);
    if (!ok) {
        for (const int watch : made) ::inotify_rm_watch(FNotify, watch);
        return;
    }
    for (auto& [watch, name] : links) FAnchorsOfWatch[watch].push_back(TAnchorLink{Folder, std::move(name)});
    Listing.Anchored = true;
}

void TFolderListings::DropAnchors(const std::string& Folder) {
    for (auto it = FAnchorsOfWatch.begin(); it != FAnchorsOfWatch.end();) {
        auto& links = it->second;
        links.erase(
            std::remove_if(links.begin(), links.end(), [&](const TAnchorLink& link) { return link.Folder == Folder; }),
            links.end());
        if (!links.empty()) {
            ++it;
            continue;
        }
        ::inotify_rm_watch(FNotify, it->first);
        it = FAnchorsOfWatch.erase(it);
    }
}

void TFolderListings::DropAnchorsOn(int Watch) {
    const auto anchors = FAnchorsOfWatch.find(Watch);
    if (anchors == FAnchorsOfWatch.end()) return;
    std::vector<std::string> folders;
    for (const TAnchorLink& link : anchors->second) folders.push_back(link.Folder);
    // The watch itself stays: it is the caller's now.
    FAnchorsOfWatch.erase(anchors);
    for (const std::string& folder : folders) {
        if (const auto kept = FKept.find(folder); kept != FKept.end()) kept->second.Anchored = false;
        DropAnchors(folder);
    }
}

const std::vector<std::string>& TFolderListings::NamesIn(const TListing& Listing, const std::string& Key) {
    const auto found = Listing.ByKey.find(Key);
    return found == Listing.ByKey.end() ? kNoNames : found->second;
}

const std::vector<std::string>* TFolderListings::TWalk::NamesFoldedAs(const std::string& Folder,
                                                                      const std::string& Key) {
    TListing* listing = nullptr;
    if (const auto kept = FListings.FKept.find(Folder); kept != FListings.FKept.end()) {
        // Its parent is not watched: it may have been renamed and another put in its place.
        if (FParentKept || FListings.StillAt(Folder, kept->second)) listing = &kept->second;
        else FListings.ForgetFrom(Folder);
    }
    if (!listing) listing = FListings.Keep(Folder);
    FParentKept = listing != nullptr;
    if (!FFirstListing && FAllKept) {
        FFirstFolder = Folder;
        FFirstListing = listing;
    }
    FAllKept = FAllKept && listing;
    FLastListing = listing;
    if (listing) return &NamesIn(*listing, Key);
    FScratch.clear();
    unsigned long device = 0, inode = 0;
    const auto take = [&](const char* name) {
        if (FoldedName(name) == Key) FScratch.emplace_back(name);
    };
    if (!ReadNames(Folder, take, device, inode)) return nullptr;
    std::sort(FScratch.begin(), FScratch.end());
    return &FScratch;
}

const std::string* TFolderListings::TWalk::FoundSpelling(std::string_view Given) {
    FFound = nullptr;
    const auto known = FListings.FSpellings.find(Given);
    if (known == FListings.FSpellings.end()) return nullptr;
    const TSpelling& spelling = known->second;
    if (spelling.Generation != FListings.FGeneration) return nullptr;
    // As for any walk, its first folder may have been renamed and another put there.
    if (!FListings.StillAt(spelling.FirstFolder, *spelling.FirstListing)) {
        FListings.ForgetFrom(spelling.FirstFolder);
        return nullptr;
    }
    FFound = spelling.Listing;
    return &spelling.Spelling;
}

const std::vector<std::string>& TFolderListings::TWalk::NamesInFound(const std::string& Key) const {
    return NamesIn(*FFound, Key);
}

void TFolderListings::TWalk::RememberSpelling(std::string_view Given, const std::string& Spelling) {
    if (!FAllKept || !FFirstListing || !FLastListing) return;
    auto& spellings = FListings.FSpellings;
    if (spellings.size() >= kMaxSpellings) spellings.clear();
    spellings[std::string(Given)] =
        TSpelling{Spelling, FLastListing, FFirstFolder, FFirstListing, FListings.FGeneration};
}

}  // namespace vrln
