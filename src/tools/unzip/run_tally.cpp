/*
 * Keeps one outcome per member a run asked for, in a map keyed by the reader's index, and derives
 * Info-ZIP's exit status from them. Record writes through operator[], so an index never passed to
 * Ask is added with the reported outcome.
 */
#include "unzip/run_tally.h"

#include <algorithm>

namespace vrln {

void TRunTally::Record(int Index, TMemberOutcome Outcome) {
    TMemberOutcome& current = FOutcomes[Index];
    // Done is final: a later failed retry cannot undo a member already written.
    if (current != TMemberOutcome::Done) current = Outcome;
}

int TRunTally::Count(TMemberOutcome Outcome) const {
    return static_cast<int>(
        std::count_if(FOutcomes.begin(), FOutcomes.end(), [&](const auto& entry) { return entry.second == Outcome; }));
}

int TRunTally::FilesDone() const {
    int done = 0;
    // A bool adds 0 or 1.
    for (const auto& [index, outcome] : FOutcomes) done += outcome == TMemberOutcome::Done && !FFolders.contains(index);
    return done;
}

std::vector<int> TRunTally::NotReported() const {
    std::vector<int> out;
    for (const auto& [index, outcome] : FOutcomes)
        if (outcome == TMemberOutcome::NotReported) out.push_back(index);
    return out;
}

int TRunTally::ExitStatus() const {
    using O = TMemberOutcome;
    int status = UnzipStatus::Ok;
    const int passwordFailures = Count(O::BadPassword) + Count(O::PasswordRequired);
    const int methodFailures = Count(O::Unsupported);
    // An empty map means nothing was asked for. KeptExisting and UpToDate never change the status.
    if (FRebuilt || FOutcomes.empty() || Count(O::KeptNoTerminal) > 0 || Count(O::CannotCreate) > 0 ||
        passwordFailures > 0 || methodFailures > 0)
        status = UnzipStatus::Warning;
    // Errors win over warnings and return at once, so 11, 81 and 82 below only replace 0 and 1.
    if (Count(O::Damaged) > 0 || Count(O::NotReported) > 0) status = UnzipStatus::FormatError;
    if (status > UnzipStatus::Warning) return status;

    // Example: one member with a bad password, one unsupported, no file done, no kept or
    // uncreatable file: the run returns 82, since password failures take precedence.
    const bool onlyLocked = FilesDone() == 0 && passwordFailures + methodFailures > 0 &&
                            Count(O::KeptNoTerminal) == 0 && Count(O::CannotCreate) == 0;
    if (onlyLocked) return passwordFailures > 0 ? UnzipStatus::BadPassword : UnzipStatus::Unsupported;
    if (FNoMatch) return UnzipStatus::NoMatch;
    return status;
}

}  // namespace vrln
