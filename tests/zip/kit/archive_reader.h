// Reads the members of a zip file through its central directory, independently of the
// reader under test: enough of the format for the archives real tools write in the
// tests (one disk, no ZIP64).
#pragma once

#include <string>
#include <vector>

#include "zip_builder.h"

namespace vrln::ziptest {

// Each member with its name, method, flags, DOS date and time, CRC-32, sizes and its
// data as stored (encryption header included). Throws std::runtime_error on records
// cut short or missing.
std::vector<ZipMember> ReadArchiveMembers(const std::string& ZipPath);

}  // namespace vrln::ziptest
