/*
 * Counts received bytes in fixed windows that begin at the first counted byte. Count and Check
 * both end in Judge, which acts only once a whole window has elapsed. WaitLimit shortens each poll
 * wait so that a stalled window is judged as soon as it closes, rather than at the idle time-out.
 */
#include "ftp/low_speed.h"

#include "ftp/internet_failure.h"

#include <algorithm>
#include <string>

namespace vrln {

int LowSpeedGuard::WaitLimit(int IdleMs) const {
    if (!FLimit.Active() || !FStarted) return IdleMs;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FWindowStart).count();
    // The +1 makes the wait end just past the window's close. Example: window 5000 ms with 4200
    // elapsed gives 801; with IdleMs 60000 the wait is 801.
    int left = static_cast<int>(std::max<long long>(0, static_cast<long long>(FLimit.WindowMs) - elapsed)) + 1;
    return IdleMs < 0 ? left : std::min(IdleMs, left);
}

void LowSpeedGuard::Count(std::size_t Bytes) {
    if (!FLimit.Active()) return;
    Clock::time_point now = Clock::now();
    if (!FStarted) {
        FStarted = true;
        FWindowStart = now;
    }
    FWindowBytes += Bytes;
    Judge(now);
}

void LowSpeedGuard::Check() {
    if (FLimit.Active() && FStarted) Judge(Clock::now());
}

void LowSpeedGuard::Judge(Clock::time_point Now) {
    if (Now - FWindowStart < std::chrono::milliseconds(FLimit.WindowMs)) return;
    // Example: 1000 bytes per second over a 5000 ms window gives a floor of 5000 bytes.
    std::size_t floor = static_cast<std::size_t>(FLimit.BytesPerSecond) * FLimit.WindowMs / 1000;
    if (FWindowBytes < floor)
        throw InternetFailure(ERROR_INTERNET_TIMEOUT, "too slow: " + std::to_string(FWindowBytes) + " bytes in " +
                                                          std::to_string(FLimit.WindowMs) + " ms, below " +
                                                          std::to_string(FLimit.BytesPerSecond) + " bytes per second");
    // The next window starts at the judging time, not at the old start plus WindowMs, so a late
    // judgement shifts every later window.
    FWindowStart = Now;
    FWindowBytes = 0;
}

}  // namespace vrln
