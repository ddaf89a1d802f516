/*
 * Carries a cancel signal across threads on a nonblocking eventfd: Cancel makes it readable and
 * Cancelled polls without waiting. TScopedWaitCancel publishes the descriptor in a thread_local
 * that CurrentWaitCancelFd returns.
 */
#include "ftp/wait_cancel.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vrln {

namespace {

thread_local int CurrentFd = -1;

}  // namespace

TWaitCancel::TWaitCancel() : FFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TWaitCancel::~TWaitCancel() {
    if (FFd >= 0) ::close(FFd);
}

void TWaitCancel::Cancel() {
    if (FFd < 0) return;
    const std::uint64_t one = 1;
    // Only readability matters: a counter already set stays readable.
    [[maybe_unused]] const ssize_t written = ::write(FFd, &one, sizeof one);
}

bool TWaitCancel::Cancelled() const {
    if (FFd < 0) return false;
    pollfd p{FFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Each scope restores the descriptor current when it began, so nested scopes on one thread must
// end in reverse order.
TScopedWaitCancel::TScopedWaitCancel(const TWaitCancel& Signal) : FPrevious(CurrentFd) { CurrentFd = Signal.Fd(); }

TScopedWaitCancel::~TScopedWaitCancel() { CurrentFd = FPrevious; }

int CurrentWaitCancelFd() { return CurrentFd; }

}  // namespace vrln
