// Control codes the Windows build of the simulated camera answers besides
// the camera's own two: test programs pull the camera off the bus and plug
// it in again through the device handle, as the Linux build's tests do
// through the simulated camera's control object.
#pragma once

// CTL_CODE(FILE_DEVICE_UNKNOWN, 0xA00 / 0xA01, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_SIM_UNPLUG 0x00228000u
#define IOCTL_SIM_REPLUG 0x00228004u
