// Runs a test under a given TZ and puts the previous zone back afterwards.
#pragma once

#include <ctime>
#include <string>

#include "testkit/testkit.h"

namespace vrln::testkit {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& Zone) : FEnv("TZ", Zone) { tzset(); }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Members die in reverse order: the environment is restored first, then re-read.
    struct Reread {
        ~Reread() { tzset(); }
    } FReread;
    ScopedEnv FEnv;
};

}  // namespace vrln::testkit
