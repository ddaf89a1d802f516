// The names in native folders, grouped by their case-folded form (name_case.h), for
// finding a name whatever its case without reading the whole folder at every look-up.
//
// A folder read once is kept, and kept current by the kernel's change notifications
// (inotify): every entry created, removed or renamed in it since, by this process or
// any other on this machine, is applied before the next look-up, so the answers are
// never older than the last change made before the look-up began. A folder below a
// kept folder is forgotten when its name in the parent changes; the first folder of a
// walk is checked against the folder now at its path (a parent outside the kept ones
// may have been renamed). Folders reached through "." or ".." are read every time,
// and so is everything when notifications are unavailable (no inotify instance left,
// watch limit reached): slower, never wrong.
//
// Choices made for this platform: changes made on another machine (network file
// systems) are not notified and so not seen; at most kMaxKeptFolders folders are kept,
// and all are forgotten when that is reached or the kernel drops notifications. A
// child process made by fork() starts with nothing kept.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vrln {

class TFolderListings {
public:
    static constexpr size_t kMaxKeptFolders = 4096;

    ~TFolderListings();
    TFolderListings(const TFolderListings&) = delete;
    TFolderListings& operator=(const TFolderListings&) = delete;

    // The one set of listings of this process.
    static TFolderListings& Instance();

    // One path's look-ups, under the listings' lock, after every change notified so far
    // has been taken in.
    class TWalk {
    public:
        explicit TWalk(TFolderListings& Listings);
        TWalk(const TWalk&) = delete;
        TWalk& operator=(const TWalk&) = delete;

        // Names in Folder whose folded form is Key, in byte order; nullptr when Folder
        // cannot be read (missing, not a folder, no permission). Folder is absolute and
        // without a trailing slash ("" is the root); the calls of one walk go down one
        // path, each folder inside the one before. Valid until the next call.
        const std::vector<std::string>* NamesFoldedAs(const std::string& Folder, const std::string& Key);

    private:
        std::lock_guard<std::mutex> FLock;
        TFolderListings& FListings;
        std::vector<std::string> FScratch;
        // The folder before was kept, so any change of this one's name is notified.
        bool FParentKept = false;
    };

private:
    TFolderListings();

    struct TListing {
        std::unordered_map<std::string, std::vector<std::string>> ByKey;
        int Watch = -1;
        unsigned long Device = 0;
        unsigned long Inode = 0;
    };

    void TakeInChanges();
    void ApplyNameChange(const std::string& Folder, const std::string& Name, bool Added);
    void Forget(std::map<std::string, TListing>::iterator Kept);
    void ForgetFrom(const std::string& Path);
    void ForgetAll();
    const TListing* Keep(const std::string& Folder);
    void StartAfresh();

    std::mutex FGuard;
    int FNotify = -1;
    std::map<std::string, TListing> FKept;  // by folder; ordered, for whole subtrees
    std::unordered_map<int, std::string> FFolderOfWatch;
};

}  // namespace vrln
