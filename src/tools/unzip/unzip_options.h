// Command line of vrln-unzip, read the way unzip users type it: options may come
// before or after the archive name, one-letter flags combine ("-qo"), and "-d" and
// "-P" take the rest of their cluster or the next argument as their value
// ("-dout", "-d out"). "--" ends the options. The first other argument is the
// archive; the ones after it are member patterns, and once "-x" was given they are
// patterns of members to leave out ("a.zip 'docs/*' -x '*.jpg'"). "-v" with no
// archive asks for the version, with one for the verbose listing.
#pragma once

#include <string>
#include <vector>

#include "platform/exception.h"

namespace vrln {

// The command line cannot be run; the message says why.
VRLN_DECLARE_EXCEPTION(EUsageError, Exception);

struct TUnzipOptions {
    enum class TAction { Extract, List, ListVerbose, Test, Pipe };
    enum class TOverwrite { Ask, Always, Never };
    // Which members an extraction takes, by the files already on disk: all of them,
    // those newer than their file and the new ones (-u), or only those newer than an
    // existing file (-f).
    enum class TRefresh { All, Update, Freshen };

    TAction Action = TAction::Extract;
    TOverwrite Overwrite = TOverwrite::Ask;
    TRefresh Refresh = TRefresh::All;
    bool Help = false;
    bool Version = false;
    bool JunkPaths = false;
    // 0: per-member lines and summary; 1 (-q): summary of problems only; 2 (-qq): errors only.
    int Quiet = 0;
    bool CaseInsensitive = false;  // -C
    bool HavePassword = false;
    std::string Password;
    std::string DestDir;
    std::string Archive;
    std::vector<std::string> Patterns;
    std::vector<std::string> Excluded;
};

// Raises EUsageError for an unknown option, a missing value or a missing archive
// (unless help or the version was asked for).
TUnzipOptions ParseUnzipArguments(const std::vector<std::string>& Arguments);

// The usage text, one line per form.
std::string UnzipUsage(const std::string& Program);

}  // namespace vrln
