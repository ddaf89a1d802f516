// The reader set up as the updater runs it, for the tests that extract the way it does.
#pragma once

#include "zip/zip_reader.h"

namespace vrln::ziptest {

// Every member, folders recreated, files replaced even when read-only.
inline void UpdaterSettings(TZipReader& Zip) {
    Zip.RecreateDirs = true;
    Zip.OverwriteMode = TUZOverwriteMode::Always;
    Zip.DoAll = true;
    Zip.ReplaceReadOnly = true;
}

}  // namespace vrln::ziptest
