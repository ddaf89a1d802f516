// The names in native folders, grouped by their case-folded form (name_case.h), for
// finding a name whatever its case without reading the whole folder at every look-up.
//
// A folder read once is kept, and kept current by the kernel's change notifications
// (inotify): every entry created, removed or renamed in it since, by this process or
// any other on this machine, is applied before the next look-up, so the answers are
// never older than the last change made before the look-up began. A folder below a
// kept folder is forgotten when its name in the parent changes. The first folder of a
// walk has no kept parent: the folders above it are watched too (a rename, removal or
// new entry of the name on the way forgets it), or, where one of them is a symbolic
// link or is kept itself, it is checked against the folder now at its path at every
// look-up. Folders reached through "." or ".." are read every time,
// and so is everything when notifications are unavailable (no inotify instance left,
// watch limit reached): slower, never wrong.
//
// The spelling found for the folders of a path is remembered too, so that the members
// of an archive written one after another into one folder are not walked down from the
// top each time. It holds while every folder on the way is kept and no entry those
// spellings were chosen from changes: any folder forgotten, or a name added or removed
// where another of the same folded form exists, starts the remembered spellings afresh.
//
// Choices made for this platform: changes made on another machine (network file
// systems) are not notified and so not seen, nor is a file system mounted over a
// folder above a watched one; at most kMaxKeptFolders folders are kept,
// and all are forgotten when that is reached or the kernel drops notifications. A
// child process made by fork() starts with nothing kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vrln {

class TFolderListings {
    struct TListing;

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

        // The spelling found for the absolute folder path Given (as given, without a
        // trailing slash) by an earlier walk that remembered it, when it still holds;
        // else nullptr. NamesInFound then answers for the names in that folder.
        const std::string* FoundSpelling(std::string_view Given);
        const std::vector<std::string>& NamesInFound(const std::string& Key) const;

        // Remembers that the absolute folder path Given is spelt Spelling, when this
        // walk went from its first folder down to Given through kept folders only and
        // its last call looked up a name in Given itself.
        void RememberSpelling(std::string_view Given, const std::string& Spelling);

    private:
        std::lock_guard<std::mutex> FLock;
        TFolderListings& FListings;
        std::vector<std::string> FScratch;
        // The folder before was kept, so any change of this one's name is notified.
        bool FParentKept = false;
        // Every call so far answered from a kept listing; the first and the last of them.
        bool FAllKept = true;
        std::string FFirstFolder;
        TListing* FFirstListing = nullptr;
        const TListing* FLastListing = nullptr;
        const TListing* FFound = nullptr;
    };

private:
    TFolderListings();

    struct TListing {
        std::map<std::string, std::vector<std::string>> ByKey;
        int Watch = -1;
        unsigned long Device = 0;
        unsigned long Inode = 0;
        size_t KeptChildren = 0;  // folders kept right below it
        // The folders above it are watched (see the header); tried once.
        bool Anchored = false;
        bool AnchorTried = false;
    };

    void TakeInChanges();
    void ApplyNameChange(std::map<std::string, TListing>::iterator Kept, const std::string& Name, bool Added);
    void Forget(std::map<std::string, TListing>::iterator Kept);
    TListing* KeptParentOf(const std::string& Folder);
    void ForgetFrom(const std::string& Path);
    void ForgetAll();
    TListing* Keep(const std::string& Folder);
    bool StillAt(const std::string& Folder, TListing& Listing);
    void Anchor(const std::string& Folder, TListing& Listing);
    void DropAnchors(const std::string& Folder);
    void DropAnchorsOn(int Watch);
    void StartAfresh();
    static const std::vector<std::string>& NamesIn(const TListing& Listing, const std::string& Key);

    // A folder path's spelling as found, and the kept listings it rests on.
    struct TSpelling {
        std::string Spelling;
        const TListing* Listing = nullptr;  // of the folder itself
        std::string FirstFolder;            // where its walk began, checked at each use
        TListing* FirstListing = nullptr;
        uint64_t Generation = 0;
    };
    static constexpr size_t kMaxSpellings = 4096;

    std::mutex FGuard;
    int FNotify = -1;
    std::map<std::string, TListing> FKept;  // by folder; ordered, for whole subtrees
    std::unordered_map<int, std::map<std::string, TListing>::iterator> FFolderOfWatch;
    // Watches of folders above anchored ones: the name on the way in each, and whose.
    struct TAnchorLink {
        std::string Folder;  // the anchored folder
        std::string Name;    // the name in the watched folder that leads to it
    };
    std::unordered_map<int, std::vector<TAnchorLink>> FAnchorsOfWatch;
    // Remembered spellings hold while this is what they were found with.
    uint64_t FGeneration = 0;
    struct TPathHash {
        using is_transparent = void;
        size_t operator()(std::string_view Path) const { return std::hash<std::string_view>{}(Path); }
    };
    std::unordered_map<std::string, TSpelling, TPathHash, std::equal_to<>> FSpellings;
};

}  // namespace vrln
