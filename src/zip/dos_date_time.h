// Repair of the packed DOS date-times that archives carry.
#pragma once

#include <cstdint>

namespace vrln {

// Clamps the out-of-range fields of a packed DOS date-time (time in the low 16 bits,
// date in the high 16 bits); a value with nothing to clamp comes back bit for bit.
uint32_t SanitizeDosDateTime(uint32_t DosDateTime);

}  // namespace vrln
