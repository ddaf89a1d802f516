// What an update may install. The archives come over anonymous, unencrypted FTP:
// whoever sits on the path or takes over the server chooses their members. The update
// exists to deliver pictures, so it never installs:
//   - a member that Windows would run or open as code (executables, libraries,
//     scripts, shortcuts, help files with scripts, registry files, installers,
//     manifests, the folder settings "desktop.ini"), in any folder;
//   - the product's own executable, in any folder;
//   - anything named as the product's executable or as the download record at the top
//     of the installation folder, whether as a file, a folder, or a folder on the way:
//     a member could otherwise replace the record, or make it a folder that no later
//     run can write;
//   - a member whose name holds a control character (NUL, line breaks, escapes...).
// Names compare ignoring case (under both upper- and lower-case folding) and without
// the trailing dots and blanks Windows drops from every level of a path. The rest of
// the archive installs.
//
// The path judged is the one the zip reader writes: the folders and name it hands to
// its OnStartUnZip / OnStartFolder handlers, cut at "\" and "/" as the file system
// gets them (platform/winpath.h), never cut at a NUL (the reader refuses such a path
// rather than writing a shorter name).
#pragma once

#include <string>
#include <string_view>

namespace vrln {

class TInstallFilter {
public:
    // InstallFolder: the Windows folder members go to (with or without its trailing
    // "\"); ProductExe and RecordFileName: plain file names.
    TInstallFilter(const std::string& InstallFolder, std::string ProductExe, std::string RecordFileName);

    // OutputPath: where a member would go, a file or a folder ending in "\". A path
    // outside the installation folder is refused.
    bool Refuses(const std::string& OutputPath) const;

private:
    std::string FFolder;  // with its trailing "\"
    std::string FProductExe;
    std::string FRecordFileName;
};

// A path as the status bar may show it: each control character as "?".
std::string ShownName(std::string_view Path);

}  // namespace vrln
