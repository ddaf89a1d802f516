/*
 * Keeps a fixed table of paths being written that a SIGTERM or SIGINT handler can unlink using
 * only fixed buffers, atomic state words and unlink. RememberPartialFile claims a Free slot by
 * compare-exchange, copies the path and then publishes it as Ready; the handler reads only Ready
 * slots. After removing the files, the handler passes the signal to the handler that was installed
 * before. When there was none, it restores the default action and re-raises, so the process ends
 * as it would have.
 */
#include "ftp/partial_files.h"

#include "platform/files.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace vrln {

namespace {

// Slots the signal handler reads: a lock-free state word each, so that the handler
// never sees a half-written name.
enum SlotState : int { Free, Writing, Ready };
constexpr size_t kSlotCount = 16;
// Includes the terminator: a 4095-character path fits, and a 4096-character one is refused.
constexpr size_t kMaxPath = 4096;

struct Slot {
    std::atomic<int> State{Free};
    char Path[kMaxPath];
};
std::array<Slot, kSlotCount> Slots;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

// Index 0 holds SIGTERM's earlier action and index 1 SIGINT's, matching the order of kSignals.
struct sigaction Previous[2];
constexpr int kSignals[2] = {SIGTERM, SIGINT};

void RemoveRegistered() {
    for (Slot& slot : Slots)
        if (slot.State.load() == Ready) ::unlink(slot.Path);
}

void OnSignal(int signalNumber, siginfo_t* info, void* context) {
    // unlink may change errno, and the interrupted code may be reading it.
    int saved = errno;
    RemoveRegistered();
    errno = saved;
    const struct sigaction& before = Previous[signalNumber == SIGTERM ? 0 : 1];
    // The earlier action is called the way it was installed, with three arguments under SA_SIGINFO
    // and one otherwise; a default action falls through to the reset and re-raise.
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(signalNumber, info, context);
    } else if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signalNumber);
    } else {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
    }
}

bool IsPartialName(std::string_view name) {
    // Older versions wrote hidden ".vrln-part-XXXXXX" files; their leftovers go too.
    if (!name.empty() && name.front() == '.') name.remove_prefix(1);
    // Only the prefix is tested. Example: ".vrln-part-a1b2c3.part" loses its dot and matches.
    return name.substr(0, std::strlen(PartialFilePrefix)) == PartialFilePrefix;
}

}  // namespace

bool RememberPartialFile(const std::string& Path) {
    if (Path.size() >= kMaxPath) return false;
    for (Slot& slot : Slots) {
        int expected = Free;
        // The exchange makes the claim exclusive between threads, and the Writing state keeps the
        // handler away from a half-copied path.
        if (!slot.State.compare_exchange_strong(expected, Writing)) continue;
        std::memcpy(slot.Path, Path.c_str(), Path.size() + 1);
        slot.State.store(Ready);
        return true;
    }
    return false;
}

void ForgetPartialFile(const std::string& Path) {
    for (Slot& slot : Slots)
        if (slot.State.load() == Ready && Path == slot.Path) {
            // Only the first matching slot is freed, so a path registered twice needs two calls.
            slot.State.store(Free);
            return;
        }
}

void SweepPartialFiles(const std::string& Folder) {
    SweepAbandonedFiles(Folder, PartialFilePrefix, [](std::string_view name) { return IsPartialName(name); });
}

void InstallPartialFileCleanup() {
    for (size_t i = 0; i < 2; ++i) {
        struct sigaction action {};
        action.sa_sigaction = &OnSignal;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        // Both signals are blocked while the handler runs, so a SIGINT during SIGTERM cleanup does
        // not start a nested cleanup.
        for (int s : kSignals) sigaddset(&action.sa_mask, s);
        struct sigaction before {};
        ::sigaction(kSignals[i], nullptr, &before);
        // An ignored signal stays ignored (nohup); installing twice must not make the
        // handler its own predecessor.
        if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
        if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction == &OnSignal) continue;
        // Recorded only when the handler is actually installed, so OnSignal never chains to
        // itself.
        Previous[i] = before;
        ::sigaction(kSignals[i], &action, nullptr);
    }
}

}  // namespace vrln
