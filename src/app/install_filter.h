// What an update may install. The archives come over anonymous, unencrypted FTP:
// whoever sits on the path or takes over the server chooses their members. The update
// exists to deliver pictures, so it never installs a member that Windows would run
// or open as code (executables, libraries, scripts, shortcuts, registry files,
// installers), whatever its letter case and even followed by the dots and blanks
// Windows drops from names, and never replaces the product's own executable. The
// rest of the archive installs.
#pragma once

#include <string>

namespace vrln {

// OutputPath is the member's destination (Windows path); ProductExe the product's
// executable file name.
bool IsRefusedMember(const std::string& OutputPath, const std::string& ProductExe);

}  // namespace vrln
