// Files that downloads are writing, named so that anyone can tell them: beside the
// target, "vrln-part-XXXXXX.part" (not hidden, so the updater's folder clean-up,
// which skips hidden files, removes them too). A partial file never outlives its
// download:
//   - every failure path removes it (the download's RAII owner);
//   - on SIGTERM or SIGINT, the handler that the program installs with
//     InstallPartialFileCleanup() removes every file being written, then lets the
//     signal end the program as it would have (or hands it to the handler that was
//     there before);
//   - a killed run (SIGKILL, power cut) leaves them behind: the next download into
//     the same folder removes every one that no live process holds. A writer holds an
//     exclusive flock on its file for its whole life, so a concurrent download of
//     another process is never touched.
// The file itself is a TReplacementFile (platform/files.h) named PartialFilePrefix +
// six random characters + PartialFileSuffix.
#pragma once

#include <string>

namespace vrln {

inline constexpr const char* PartialFilePrefix = "vrln-part-";
inline constexpr const char* PartialFileSuffix = ".part";

// Registers Path for the signal handler; false when the table is full (the file
// then relies on the next run's sweep). Forget before the name changes or goes.
bool RememberPartialFile(const std::string& Path);
void ForgetPartialFile(const std::string& Path);

// Removes the partial files of dead writers in Folder, once per folder and process.
void SweepPartialFiles(const std::string& Folder);

// SIGTERM and SIGINT remove the files being written. Called by a program's main.
void InstallPartialFileCleanup();

}  // namespace vrln
