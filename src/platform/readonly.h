// The Windows read-only attribute on POSIX permissions: a file is read-only when no
// write permission bit is set. Every layer that writes, truncates or deletes a file
// asks this, so that the attribute holds for root too.
#pragma once

#include <sys/stat.h>

namespace vrln {

inline bool ModeIsReadOnly(mode_t Mode) { return (Mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

}  // namespace vrln
