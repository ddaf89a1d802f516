// Installing one downloaded archive with the main window's zip component, and the
// verdict the run records it by (install_report.h).
//
// While an archive installs, the installer listens to the component: each member that
// fails (bad CRC-32, data cut short or longer than declared, a password the update
// does not have, a method without decoder, a name the file system refuses, a folder
// where the file should go) is named in the status bar and makes the archive
// incomplete. Members the update leaves out on purpose (install_filter.h) raise no
// such event. The component's own boxes (the English "Unknown Compression Method", a
// disk of a set to insert) are not shown: each is answered as when nobody is there
// (platform/dialogs.h) and makes the archive incomplete; the member concerned is
// named like the others.
//
// Before anything is written, the sum of the sizes the members declare is compared
// with the space left on the installation's file system: an archive that cannot fit
// is not extracted (ivDiskFull), and one that runs out of space while written all the
// same ends as ivDiskFull too. An archive that cannot be read at all (not a zip file,
// cut short, its directory missing or damaged, a part of a set missing) is
// ivUnreadable. Any other write failure (read-only file system, file size limit)
// passes on as the component's ECantWriteUCF.
#pragma once

#include <string>

#include "app/install_report.h"

namespace vrln {

class TStatusBar;
class TZipReader;

class TArchiveInstaller {
public:
    TArchiveInstaller(TZipReader& Reader, TStatusBar& StatusBar) : FReader(Reader), FStatusBar(StatusBar) {}

    // Extracts Folder + Archive into DestDir with the component's settings. The
    // component's OnStartUnZipInfo, OnBadCRC and OnSkippingFile handlers still run,
    // before the installer's.
    TInstallVerdict Install(const std::string& Folder, const std::string& Archive, const std::string& DestDir);

private:
    TZipReader& FReader;
    TStatusBar& FStatusBar;
};

}  // namespace vrln
