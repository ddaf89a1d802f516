// Fuzzes the zip reader's directory and extraction on arbitrary archives: reading
// the directory in each incomplete-archive mode, the sorted views, the comments, and
// extracting everything into a private folder. Beyond crashes it checks that nothing
// is ever written outside the destination folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dialogs.h"
#include "platform/exception.h"
#include "zip/zip_reader.h"

namespace fs = std::filesystem;

namespace {

struct Sandbox {
    Sandbox() {
        std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                              "/vrln-fuzz-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        Box = pattern;
        Archive = Box + "/input.zip";
        Dest = Box + "/dest";
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(Box, ec);
    }
    // Everything in the box apart from the archive and the destination is an escape.
    void CheckAndEmpty() const {
        for (const auto& entry : fs::directory_iterator(Box)) {
            const std::string p = entry.path().string();
            if (p != Archive && p != Dest) {
                std::fprintf(stderr, "written outside the destination: %s\n", p.c_str());
                std::abort();
            }
        }
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Dest, ec)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(entry.path(), ec);
        }
    }
    std::string Box, Archive, Dest;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static Sandbox sandbox;
    if (Size < 1) return 0;
    const uint8_t control = Data[0];
    {
        std::ofstream out(sandbox.Archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(Data + 1), static_cast<std::streamsize>(Size - 1));
    }
    // A fresh headless service each time: it records every question and cursor change.
    vrln::TScopedDialogService dialogs(std::make_shared<vrln::THeadlessDialogs>());
    vrln::TZipReader zip;
    zip.DoProcessMessages = false;
    zip.IncompleteZipMode = static_cast<vrln::TIncompleteZipMode>(control % 3);
    zip.SortMode = static_cast<vrln::TZipSortMode>((control >> 2) & 7);
    zip.RecreateDirs = (control & 0x20) == 0;
    zip.DoAll = true;
    zip.OverwriteMode = vrln::TUZOverwriteMode::Always;
    zip.ReplaceReadOnly = true;
    zip.Password = (control & 0x40) ? "pw" : "";
    // Members may rightly claim hundreds of megabytes that some decoders then produce
    // from little input; that is slow, not wrong, so such runs stop before extracting.
    zip.OnStartUnZipInfo = [](vrln::TObject*, int, int64_t totalBytes, bool& stopNow) {
        stopNow = totalBytes > (int64_t{16} << 20);
    };
    try {
        zip.SetZipName(sandbox.Archive);
        zip.SetDestDir(sandbox.Dest);
        zip.ReadArchive();
        zip.OpenArchive();
        zip.ArchiveComment();
        for (int i = 0; i < zip.Count(); ++i) {
            zip.EntryFileName(i);
            zip.EntryComment(i);
        }
        zip.CloseArchive();
        zip.UnZip();
    } catch (const vrln::Exception&) {
        // Damaged archives end in the reader's own exceptions.
    }
    sandbox.CheckAndEmpty();
    return 0;
}
