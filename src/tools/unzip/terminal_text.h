// Member names and paths made safe to print: a name comes from the archive, so it must
// not be able to start a new line, move the cursor or send escape sequences to the
// terminal. Control characters are shown in caret form ("^[" for ESC, "^J" for a line
// feed, "^?" for DEL); C1 controls (U+0080 to U+009F, which some terminals obey as
// CSI and friends) and bytes that are not UTF-8 are shown as "\xNN". Everything else
// passes unchanged.
#pragma once

#include <string>
#include <string_view>

namespace vrln {

std::string TerminalSafe(std::string_view Text);

}  // namespace vrln
