// The low-speed rule of a transfer, as command-line fetchers have it: once bytes
// flow, every window of WindowMs must bring at least BytesPerSecond * WindowMs / 1000
// bytes, or the transfer fails with ERROR_INTERNET_TIMEOUT. The idle time-out alone
// lets a server that drips a byte every few seconds hold a call for hours. Silence
// before the first byte is left to the idle time-out, so a server that takes its
// time to answer is not judged by its speed.
#pragma once

#include "ftp/wininet.h"

#include <chrono>
#include <cstddef>

namespace vrln {

struct SpeedFloor {
    DWORD BytesPerSecond = 0;  // 0: no limit
    DWORD WindowMs = 0;        // 0: no limit
    bool Active() const { return BytesPerSecond > 0 && WindowMs > 0; }
};

class LowSpeedGuard {
public:
    explicit LowSpeedGuard(SpeedFloor Limit) : FLimit(Limit) {}

    // The longest the next wait may last, so that a window that closes short is
    // noticed when it closes (IdleMs < 0: no idle limit).
    int WaitLimit(int IdleMs) const;
    // Bytes received now; throws when a window closed short.
    void Count(std::size_t Bytes);
    // After a wait without data; throws when a window closed short.
    void Check();

private:
    using Clock = std::chrono::steady_clock;
    void Judge(Clock::time_point Now);

    SpeedFloor FLimit;
    bool FStarted = false;
    Clock::time_point FWindowStart;
    std::size_t FWindowBytes = 0;
};

}  // namespace vrln
