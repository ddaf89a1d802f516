// TZipReader disk sets: changing disks, asking for the next one, recognising the kind
// of set. Numbered part files are "name.001", "name.002"...; removable disks hold the
// same file name each and are told apart by their volume labels.
//
// Our choice where the default handler would ask for ever: a numbered part file that
// does not exist ends the request with EMissingDisk naming that file; a request while
// no OnGetNextDisk handler is assigned ends like a cancelled prompt. Before giving up, the default handler
// also tries the "name.zNN" parts of today's split archives (last disk "name.zip").
#include <cstdio>

#include "platform/application.h"
#include "platform/dialogs.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/text.h"
#include "zip/archive_stream.h"
#include "zip/drive_info.h"
#include "zip/zip_errors.h"
#include "zip/zip_reader.h"

namespace vrln {

namespace {

std::string DiskNumberText(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%3.3d", n);
    return text;
}

}  // namespace

TDiskSetMode TZipReader::DetectDiskSetMode() const {
    if (FZipName.size() >= 2 && FZipName[1] == ':' && IsRemovableDrive(UpperCaseAZ(FZipName.substr(0, 3))))
        return dsRemovableDisks;
    return dsNumberedFiles;
}

TStream* TZipReader::LoadDisk(int N) {
    FArchiveStream.reset();
    const std::string previousName = FZipName;
    std::string name = FZipName;
    for (;;) {
        if (OnGetNextDisk) OnGetNextDisk(this, N, name);
        else name.clear();
        if (name.empty()) throw EUserCanceled("User canceled loading new disk.");
        if (FVerifyDiskLabels && FDiskSetMode == dsRemovableDisks) {
            const std::string label = DriveVolumeLabel(UpperCaseAZ(previousName.substr(0, 3))).substr(0, 11);
            if (label.size() < 3 || label.substr(label.size() - 3) != DiskNumberText(N)) continue;
        }
        if (FileExists(name)) break;
        if (FDiskSetMode != dsRemovableDisks)
            throw EMissingDisk("Cannot find disk " + std::to_string(N) + " of the split archive: " + name);
    }
    FArchiveStream = std::make_unique<TArchiveStream>(name, ArchiveWindowSize);
    FCurrentDisk = N - 1;
    FArchiveDate = ArchiveFileDate();
    FZipName = name;
    return FArchiveStream.get();
}

void TZipReader::LoadNextDisk(TZipHeaderInfo&, TStream*& Stream) { Stream = LoadDisk(FCurrentDisk + 2); }

void TZipReader::DefaultGetNextDisk(TObject*, int NextDisk, std::string& FName) {
    if (FDiskSetMode == dsRemovableDisks) {
        TCursorGuard normal(crDefault);
        if (MessageBox("Please insert disk " + std::to_string(NextDisk) + " of the multi-disk set.", "", MB_OKCANCEL) ==
            IDCANCEL)
            FName.clear();
        return;
    }
    // "name.NNN" first; failing that the "name.zNN" parts that zip -s and most split
    // tools write, whose last disk is the ".zip" file itself. With none of them there,
    // LoadDisk ends the request as a cancelled prompt.
    const std::string numbered = ChangeWindowsExtension(FName, std::string(".").append(DiskNumberText(NextDisk)));
    FName = numbered;
    if (FileExists(numbered)) return;
    char split[16];
    std::snprintf(split, sizeof split, ".z%02d", NextDisk);
    for (const std::string& other :
         {ChangeWindowsExtension(numbered, split), static_cast<uint32_t>(NextDisk) == FEndRecord->ThisDisk + 1
                                                       ? ChangeWindowsExtension(numbered, ".zip")
                                                       : std::string()}) {
        if (!other.empty() && FileExists(other)) {
            FName = other;
            return;
        }
    }
}

}  // namespace vrln
