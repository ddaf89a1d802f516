// What became of each member a run asked for, and the exit status that follows from
// it. The codes are Info-ZIP unzip's, so scripts written for unzip read them the same:
//
//    0  every member asked for is on disk (or tested) byte for byte
//    1  warning: the run finished, but the directory was rebuilt from the local
//       headers, an existing file was kept because no terminal could ask, a file
//       could not be created, a member needed a password or an unsupported method,
//       or there was nothing to extract
//    2  a member's data is damaged (bad CRC, cut short) or was not extracted
//    3  the archive is damaged so badly that the run stopped
//    9  the archive was not found or is not a zip file
//   10  the command line is wrong
//   11  a pattern matched no member, or the patterns and exclusions left none (and
//       nothing worse happened)
//   50  writing failed: disk full, quota, read-only file system
//   80  interrupted (SIGINT, SIGTERM)
//   81  nothing extracted: every failed member uses an unsupported method
//   82  nothing extracted: every failed member needs another password
//
// A warning never hides an error: the codes 11, 81 and 82 replace only 0 and 1.
#pragma once

#include <map>
#include <set>
#include <vector>

namespace vrln {

namespace UnzipStatus {
constexpr int Ok = 0;
constexpr int Warning = 1;
constexpr int FormatError = 2;
constexpr int SevereFormatError = 3;
constexpr int NotAZip = 9;
constexpr int Usage = 10;
constexpr int NoMatch = 11;
constexpr int DiskFull = 50;
constexpr int Interrupted = 80;
constexpr int Unsupported = 81;
constexpr int BadPassword = 82;
}  // namespace UnzipStatus

enum class TMemberOutcome {
    NotReported,     // asked for, but the reader said nothing about it
    Done,            // on disk (or tested) and its CRC-32 matched
    KeptExisting,    // -n, or the user answered no: the existing file stays
    KeptNoTerminal,  // an existing file, and nobody could be asked whether to replace it
    CannotCreate,
    BadPassword,
    PasswordRequired,  // encrypted, no -P and no terminal to ask
    Unsupported,       // compression method the reader does not decode
    Damaged,           // bad CRC-32, or data that ends early
    UpToDate,          // -u, -f: the file on disk is not older, or -f and there is none
};

class TRunTally {
public:
    // A member the run asks for (index of the reader's view). A folder done is no
    // file extracted: it does not turn 81 or 82 into 1.
    void Ask(int Index, bool Folder) {
        FOutcomes.emplace(Index, TMemberOutcome::NotReported);
        if (Folder) FFolders.insert(Index);
    }
    // A later report replaces an earlier one (a retry with a new password), except
    // that nothing replaces Done.
    void Record(int Index, TMemberOutcome Outcome);

    void SetRebuilt() { FRebuilt = true; }
    // A pattern matched no member, or the selection left none of an archive that has some.
    void SetNoMatch() { FNoMatch = true; }

    int Asked() const { return static_cast<int>(FOutcomes.size()); }
    int Count(TMemberOutcome Outcome) const;
    // Members done that are files, not folders.
    int FilesDone() const;
    std::vector<int> NotReported() const;

    int ExitStatus() const;

private:
    std::map<int, TMemberOutcome> FOutcomes;
    std::set<int> FFolders;
    bool FRebuilt = false;
    bool FNoMatch = false;
};

}  // namespace vrln
