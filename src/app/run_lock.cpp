/*
 * Takes the run lock with a non-blocking exclusive flock on the prefix's lock file, keeping the
 * descriptor open until destruction.
 */
#include "app/run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/winpath.h"

namespace vrln {

TRunLock::TRunLock() {
    FHandle = ::open(FileName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (FHandle < 0) return;
    if (::flock(FHandle, LOCK_EX | LOCK_NB) == 0) return;
    // Only a lock held elsewhere sets Busy; any other failure closes the file and runs unlocked.
    FBusy = errno == EWOULDBLOCK;
    ::close(FHandle);
    FHandle = -1;
}

TRunLock::~TRunLock() {
    if (FHandle >= 0) ::close(FHandle);
}

std::string TRunLock::FileName() { return WinePrefix() + "/.vrln-update.lock"; }

}  // namespace vrln
