// Published interface of the camera's kernel-mode driver: the device path,
// its two control codes and the vendor request record carried by
// IOCTL_VENDOR_REQUEST. Shared by the host software and the driver.
#pragma once

#include <windows.h>

#define QX71V_DEVICE_PATH "\\\\.\\qx71v-0"

#define IOCTL_VENDOR_REQUEST CTL_CODE(FILE_DEVICE_UNKNOWN, 0x816, METHOD_IN_DIRECT, FILE_ANY_ACCESS)
#define IOCTL_OPEN_COMPLETE CTL_CODE(FILE_DEVICE_UNKNOWN, 0x822, METHOD_OUT_DIRECT, FILE_ANY_ACCESS)

// Vendor request codes.
#define REQ_BRIDGE_CONTROL 0x01
#define REQ_READ_REGISTER 0x0A
#define REQ_WRITE_REGISTER 0x0B
#define REQ_READ_MEMORY 0x11

#define VENDOR_DIRECTION_OUT 0
#define VENDOR_DIRECTION_IN 1
#define VENDOR_REQUEST_TYPE_VENDOR 2
#define VENDOR_RECIPIENT_DEVICE 0
#define BRIDGE_CONTROL_INDEX 0x000F

// Status byte of every successful IN answer.
#define VENDOR_STATUS_OK 0x08

// The 10-byte request record; multi-byte fields least significant byte first.
#pragma pack(push, 1)
struct VendorRequest {
  BYTE direction;    // 1 = device to host, 0 = host to device
  BYTE requestType;  // 2 = vendor
  BYTE recipient;    // 0 = device
  BYTE reserved;
  BYTE request;
  BYTE alignment;
  WORD value;
  WORD index;
};
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VendorRequest) == 10, "the vendor request record is 10 bytes");
static_assert(IOCTL_VENDOR_REQUEST == 0x00222059, "vendor request control code");
static_assert(IOCTL_OPEN_COMPLETE == 0x0022208A, "open-complete control code");
#endif
