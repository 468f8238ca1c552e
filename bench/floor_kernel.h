// The memory-traffic floor of a frame: read the raw frame once and write the
// 24-bit frame once (every photosite copied into the three bytes of its
// pixel), vectorised like the pipeline's kernel.
#pragma once

#include <windows.h>

namespace vireo::bench {

// Rows [rowBegin, rowEnd) of a W-wide frame.
void FloorRows(const BYTE* raw, BYTE* out, int W, int rowBegin, int rowEnd);

}  // namespace vireo::bench
