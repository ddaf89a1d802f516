// One update at a time: the run holds an exclusive flock on a lock file for as long
// as it lasts. The kernel drops the lock when the process ends, however it ends
// (killed, crashed), so a dead run never blocks the next one and nothing has to be
// cleaned up; the file itself stays and is never removed (removing it would let two
// runs lock two different files).
//
// The lock file is "<Wine prefix>/.vrln-update.lock", one per prefix rather than per
// installation: every installation of a prefix shares the temporary folder
// c:\temp\vrln\, which a run empties and removes, and the lock is taken before the
// registry names the installation, so that a second run touches nothing at all.
//
// When the lock file cannot be opened (no prefix yet, a read-only prefix), the run
// goes on unlocked: it would fail on its own further on, with its own message.
#pragma once

#include <string>

namespace vrln {

class TRunLock {
public:
    // Tries to take the lock, without waiting.
    TRunLock();
    ~TRunLock();
    TRunLock(const TRunLock&) = delete;
    TRunLock& operator=(const TRunLock&) = delete;

    // Another run holds the lock.
    bool Busy() const { return FBusy; }

    // Native path of the lock file of the current prefix.
    static std::string FileName();

private:
    int FHandle = -1;
    bool FBusy = false;
};

}  // namespace vrln
