// What the installation phase of a run achieved, archive by archive, and the French
// box that ends a run when it is not everything.
//
// An archive counts as installed only when every member it holds reached its place
// (members left out on purpose, see install_filter.h, are no failure). One that is not
// (a member failed, the archive could not be read, the disk could not take it) keeps
// the members that did install but is not recorded, so the next run fetches it again.
#pragma once

#include <string>
#include <vector>

namespace vrln {

enum class TInstallVerdict {
    ivInstalled,   // every member is in place
    ivIncomplete,  // some members failed; the others are in place
    ivUnreadable,  // the archive could not be read: nothing of it is in place
    ivDiskFull,    // the installation's file system cannot take it: not extracted, or cut short
};

class TInstallReport {
public:
    void Add(const std::string& Archive, TInstallVerdict Verdict);

    // Every archive added so far was installed.
    bool Complete() const { return FDiskFull.empty() && FIncomplete.empty(); }
    // The error box's text when the report is not complete ('\r' between lines), e.g.
    // "Certains fichiers n'ont pas pu être installés : a.zip, b.zip." then "Ils seront
    // de nouveau téléchargés lors de la prochaine mise à jour.".
    std::string Message() const;

private:
    // In installation order.
    std::vector<std::string> FIncomplete;
    std::vector<std::string> FDiskFull;
};

}  // namespace vrln
