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
    FNotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

void TFolderListings::TakeInChanges() {
    if (FNotify < 0) return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(FNotify, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;  // EAGAIN: nothing has happened
        for (const char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            at += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                ForgetAll();
                continue;
            }
            const auto watched = FFolderOfWatch.find(event->wd);
            if (watched == FFolderOfWatch.end()) continue;  // a watch already given up
            const std::string folder = watched->second;
            if (event->mask & kFolderGone) ForgetFrom(folder);
            else if (event->len > 0) ApplyNameChange(folder, event->name, event->mask & (IN_CREATE | IN_MOVED_TO));
        }
        // Room was left for the longest event: the queue held no more when it was read.
        if (static_cast<size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
}

void TFolderListings::ApplyNameChange(const std::string& Folder, const std::string& Name, bool Added) {
    const auto kept = FKept.find(Folder);
    if (kept == FKept.end()) return;
    auto& byKey = kept->second.ByKey;
    const std::string key = FoldedName(Name);
    std::vector<std::string>& names = byKey[key];
    const auto at = std::lower_bound(names.begin(), names.end(), Name);
    const bool present = at != names.end() && *at == Name;
    if (Added && !present) names.insert(at, Name);
    if (!Added && present) names.erase(at);
    if (names.empty()) byKey.erase(key);
    // Whatever was kept under that name is another folder now, or none.
    ForgetFrom(Folder + "/" + Name);
}

void TFolderListings::Forget(std::map<std::string, TListing>::iterator Kept) {
    ::inotify_rm_watch(FNotify, Kept->second.Watch);
    FFolderOfWatch.erase(Kept->second.Watch);
    FKept.erase(Kept);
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

const TFolderListings::TListing* TFolderListings::Keep(const std::string& Folder) {
    if (FNotify < 0 || GoesThroughDots(Folder)) return nullptr;
    if (FKept.size() >= kMaxKeptFolders) ForgetAll();
    // Watched before it is read: a change made while it is read is notified as well,
    // and taking it in again changes nothing.
    const int watch = ::inotify_add_watch(FNotify, SystemPath(Folder).c_str(), kWatchedChanges);
    if (watch < 0) return nullptr;
    // The same folder already kept under another path (a symbolic link): that path
    // keeps the watch, this one is read every time.
    if (FFolderOfWatch.count(watch)) return nullptr;
    TListing listing;
    listing.Watch = watch;
    const auto take = [&listing](const char* name) { listing.ByKey[FoldedName(name)].emplace_back(name); };
    if (!ReadNames(Folder, take, listing.Device, listing.Inode)) {
        ::inotify_rm_watch(FNotify, watch);
        return nullptr;
    }
    for (auto& [key, names] : listing.ByKey) std::sort(names.begin(), names.end());
    FFolderOfWatch.emplace(watch, Folder);
    return &(FKept[Folder] = std::move(listing));
}

TFolderListings::TWalk::TWalk(TFolderListings& Listings) : FLock(Listings.FGuard), FListings(Listings) {
    FListings.TakeInChanges();
}

const std::vector<std::string>* TFolderListings::TWalk::NamesFoldedAs(const std::string& Folder,
                                                                      const std::string& Key) {
    const TListing* listing = nullptr;
    if (const auto kept = FListings.FKept.find(Folder); kept != FListings.FKept.end()) {
        // Its parent is not watched: it may have been renamed and another put in its place.
        if (FParentKept || SameFolder(Folder, kept->second.Device, kept->second.Inode)) listing = &kept->second;
        else FListings.ForgetFrom(Folder);
    }
    if (!listing) listing = FListings.Keep(Folder);
    FParentKept = listing != nullptr;
    if (listing) {
        const auto found = listing->ByKey.find(Key);
        return found == listing->ByKey.end() ? &kNoNames : &found->second;
    }
    FScratch.clear();
    unsigned long device = 0, inode = 0;
    const auto take = [&](const char* name) {
        if (FoldedName(name) == Key) FScratch.emplace_back(name);
    };
    if (!ReadNames(Folder, take, device, inode)) return nullptr;
    std::sort(FScratch.begin(), FScratch.end());
    return &FScratch;
}

}  // namespace vrln
