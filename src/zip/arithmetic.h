// 64-bit minimum and maximum and the percentages behind the zip reader's progress
// events.
#pragma once

#include <cstdint>

namespace vrln {

// The smaller / larger; when both are equal, the second.
int64_t Int64Min(int64_t A, int64_t B);
int64_t Int64Max(int64_t A, int64_t B);

// Done * 100 / Total rounded to nearest with halves to even, capped at 100; 0 when
// Total <= 0.
int32_t PercentOf(int32_t Total, int32_t Done);
int64_t PercentOf64(int64_t Total, int64_t Done);

}  // namespace vrln
