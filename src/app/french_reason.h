// The reason of a failure as the updater's French messages give it: French words for
// the failures a user meets and can act on (no space left, access refused, read-only
// file system, missing file or folder), the system's own text for the rare rest. The
// zip and FTP components keep their English texts; only the updater's sentences use
// this.
#pragma once

#include <string>

#include "platform/exception.h"

namespace vrln {

// ErrorCode is an errno value; 0 gives an empty text.
std::string FrenchReason(int ErrorCode);

// The reason of Failure: FrenchReason of its code when it has one, else its message.
std::string FrenchReason(const Exception& Failure);

}  // namespace vrln
