// Device I/O control code layout.
#pragma once

// Device type goes in bits 16 and up, access in bits 14 to 15, function in bits 2 to 13 and method
// in bits 0 to 1. For example, CTL_CODE(0x22, 0x800, 0, 0) is 0x222000; no field is masked.
#define CTL_CODE(deviceType, function, method, access) \
  (((deviceType) << 16) | ((access) << 14) | ((function) << 2) | (method))
#define FILE_DEVICE_UNKNOWN 0x00000022
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
