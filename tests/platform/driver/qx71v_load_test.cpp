// A program that does not link the driver: the platform loads "qx71v.sys"
// from its module folder on the first open of "\\.\qx71v-0".
#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

namespace {

TEST(Qx71vLoadTest, FirstOpenLoadsTheDriverModule) {
  HANDLE handle = CreateFileA(QX71V_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  VendorRequest request{VENDOR_DIRECTION_IN,
                        VENDOR_REQUEST_TYPE_VENDOR,
                        VENDOR_RECIPIENT_DEVICE,
                        0,
                        REQ_READ_REGISTER,
                        0,
                        0,
                        0};
  BYTE answer[3] = {};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(handle, IOCTL_VENDOR_REQUEST, &request, sizeof request, answer, 3,
                              &returned, nullptr));
  EXPECT_EQ(returned, 3u);
  EXPECT_EQ(answer[0], 0x16);
  EXPECT_EQ(answer[1], 0x01);
  EXPECT_EQ(answer[2], VENDOR_STATUS_OK);

  // Only the first camera exists.
  EXPECT_EQ(CreateFileA("\\\\.\\qx71v-1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A read left waiting when the process ends is the driver's to clean up.
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  static BYTE buffer[512];
  EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_TRUE(CloseHandle(handle));
  EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), WAIT_OBJECT_0);
  CloseHandle(overlapped.hEvent);
}

// A program may end with the camera streaming and a read waiting: the
// driver's producer stops at unload, and nothing crashes or leaks.
TEST(Qx71vLoadTest, ProcessMayEndWithAReadWaiting) {
  HANDLE handle = CreateFileA(QX71V_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  VendorRequest start{VENDOR_DIRECTION_OUT,
                      VENDOR_REQUEST_TYPE_VENDOR,
                      VENDOR_RECIPIENT_DEVICE,
                      0,
                      REQ_BRIDGE_CONTROL,
                      0,
                      3,
                      BRIDGE_CONTROL_INDEX};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(handle, IOCTL_VENDOR_REQUEST, &start, sizeof start, nullptr, 0,
                              &returned, nullptr));
  // Longer than any frame: the read stays waiting for an end that never
  // comes in time.
  static OVERLAPPED overlapped{};
  static BYTE buffer[4 << 20];
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, nullptr, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
}

}  // namespace
