// The real programs the zip tests compare against or take their inputs from: the
// shell, Info-ZIP zip and /usr/bin/python3's zlib.
#pragma once

#include <string>

#include "zip_builder.h"

namespace vrln::ziptest {

// Runs a shell command; returns its exit status (-1 when it could not run).
int Shell(const std::string& Command);
// Single-quoted for the shell.
std::string Quote(const std::string& Text);

// Raw deflate data (no zlib header) made by Python's zlib; fails the test when Python
// does.
std::string PythonDeflate(const std::string& Data, int Level, int Strategy = 0, int WindowBits = 15, int MemLevel = 8);

// Zips Content as the single member of a fresh archive with Info-ZIP zip and the given
// options (e.g. "-9", "-0 -P secret") and returns that member as the archive holds it.
ZipMember ZipSingleFile(const std::string& Content, const std::string& Options);

}  // namespace vrln::ziptest
