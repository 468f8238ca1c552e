// Fixture for suites that drive the simulated camera the way a host does:
// CreateFileA on "\\.\qx71v-0", vendor requests through DeviceIoControl and
// overlapped bulk reads.
#pragma once

#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "vireo/testing/sim_camera.h"

namespace vireo::sim {

// Read length and frame size of each size index.
struct SizeInfo {
  int width, height;
  DWORD chunk;
  DWORD FrameBytes() const { return static_cast<DWORD>(width * height); }
};
inline const SizeInfo kSizes[3] = {{2048, 1536, 524288}, {1024, 768, 131072}, {640, 480, 81920}};

// The gain code the host writes for a gain index.
inline WORD HostGainCode(int index) {
  if (index <= 24) return static_cast<WORD>(index + 8);
  if (index <= 40) return static_cast<WORD>(index + 56);
  return static_cast<WORD>((index - 41) * 256 + 0x0160);
}

// Overlapped reads of one length on one handle, completed in issue order.
class Reader {
 public:
  struct Result {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD bytes = 0;
    std::vector<BYTE> data;
  };

  Reader(HANDLE handle, DWORD length) : handle_(handle), length_(length) {}
  ~Reader() {
    if (!slots_.empty()) CancelIo(handle_);
    while (!slots_.empty()) Next();
  }

  // Issues one read; returns ReadFile's answer (FALSE + ERROR_IO_PENDING when
  // it was queued). A read refused at once is not kept.
  BOOL Issue(DWORD* error = nullptr) {
    auto slot = std::make_unique<Slot>();
    slot->buffer.assign(length_, 0xA5);
    slot->overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const BOOL ok = ReadFile(handle_, slot->buffer.data(), length_, nullptr, &slot->overlapped);
    const DWORD lastError = ok ? 0 : GetLastError();
    if (error != nullptr) *error = lastError;
    if (ok || lastError == ERROR_IO_PENDING) {
      slots_.push_back(std::move(slot));
    } else {
      CloseHandle(slot->overlapped.hEvent);
    }
    return ok;
  }

  // Waits for the oldest read.
  Result Next() {
    if (slots_.empty()) {
      ADD_FAILURE() << "no read in flight";
      return {};
    }
    std::unique_ptr<Slot> slot = std::move(slots_.front());
    slots_.pop_front();
    Result result;
    result.ok = GetOverlappedResult(handle_, &slot->overlapped, &result.bytes, TRUE);
    result.error = result.ok ? 0 : GetLastError();
    if (result.ok) {
      result.data.assign(slot->buffer.begin(), slot->buffer.begin() + result.bytes);
    }
    CloseHandle(slot->overlapped.hEvent);
    return result;
  }

  int InFlight() const { return static_cast<int>(slots_.size()); }

  // Reads transfers keeping `depth` in flight until `transfers` completed;
  // returns their byte counts and appends their data to *data.
  std::vector<DWORD> Transfers(int transfers, std::vector<BYTE>* data, int depth = 4) {
    std::vector<DWORD> sizes;
    int issued = InFlight();
    while (static_cast<int>(sizes.size()) < transfers) {
      while (InFlight() < depth && issued < transfers) {
        Issue();
        ++issued;
      }
      Result result = Next();
      EXPECT_TRUE(result.ok) << "read failed with " << result.error;
      if (!result.ok) break;
      sizes.push_back(result.bytes);
      if (data != nullptr) data->insert(data->end(), result.data.begin(), result.data.end());
    }
    return sizes;
  }

 private:
  struct Slot {
    OVERLAPPED overlapped{};
    std::vector<BYTE> buffer;
  };
  HANDLE handle_;
  DWORD length_;
  std::deque<std::unique_ptr<Slot>> slots_;
};

class Qx71vTest : public ::testing::Test {
 protected:
  static SimCamera& Sim() { return SimCamera::Default(); }

  void SetUp() override {
    Sim().Reset();
    Sim().SetPacing(Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
  }
  void TearDown() override {
    for (HANDLE handle : handles_) CloseHandle(handle);
    Sim().Reset();
  }

  // Opens the device as the host does; closed at the end of the test.
  HANDLE Open() {
    HANDLE handle = CreateFileA(QX71V_DEVICE_PATH, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
  }
  void Close(HANDLE handle) {
    for (auto it = handles_.begin(); it != handles_.end(); ++it) {
      if (*it == handle) {
        handles_.erase(it);
        break;
      }
    }
    EXPECT_TRUE(CloseHandle(handle));
  }

  static BOOL Vendor(HANDLE handle, BYTE direction, BYTE request, WORD value, WORD index,
                     BYTE* answer, DWORD answerLength, DWORD* returned = nullptr) {
    VendorRequest record{
        direction, VENDOR_REQUEST_TYPE_VENDOR, VENDOR_RECIPIENT_DEVICE, 0, request, 0, value,
        index};
    DWORD bytes = 0xFFFF;
    const BOOL ok = DeviceIoControl(handle, IOCTL_VENDOR_REQUEST, &record, sizeof record, answer,
                                    answerLength, &bytes, nullptr);
    if (returned != nullptr) *returned = bytes;
    return ok;
  }
  static bool Bridge(HANDLE handle, WORD word) {
    return Vendor(handle, VENDOR_DIRECTION_OUT, REQ_BRIDGE_CONTROL, word, BRIDGE_CONTROL_INDEX,
                  nullptr, 0) != FALSE;
  }
  static bool WriteRegister(HANDLE handle, WORD address, WORD value) {
    BYTE status = 0;
    return Vendor(handle, VENDOR_DIRECTION_IN, REQ_WRITE_REGISTER, value, address, &status, 1) &&
           status == VENDOR_STATUS_OK;
  }
  // The word of a three-byte answer, or -1 when the request failed.
  static int ReadWord(HANDLE handle, BYTE request, WORD index) {
    BYTE answer[3] = {};
    if (!Vendor(handle, VENDOR_DIRECTION_IN, request, 0, index, answer, 3)) return -1;
    if (answer[2] != VENDOR_STATUS_OK) return -1;
    return answer[0] << 8 | answer[1];
  }

  // The host's programming: bridge reset, start-up with reset, size, speed,
  // exposure and gain.
  static void Program(HANDLE handle, int size, int speed = 0, WORD rows = 300,
                      WORD gainCode = HostGainCode(20)) {
    ASSERT_TRUE(Bridge(handle, 1));
    ASSERT_TRUE(Bridge(handle, 0));
    ASSERT_TRUE(Bridge(handle, 1));
    const WORD startUp[][2] = {{0x07, 0x0002}, {0x0A, 0x8000}, {0x0D, 0x0001}, {0x0D, 0x0000},
                               {0x01, 0x0015}, {0x02, 0x0021}, {0x20, 0x0000}, {0x1E, 0x8040},
                               {0x4E, 0x0020}, {0x04, 0x07FF}, {0x03, 0x05FF}, {0x2B, 0x0060},
                               {0x2C, 0x0460}, {0x2D, 0x0060}, {0x2E, 0x0060}, {0x0A, 0x8001},
                               {0x49, 0x0080}, {0x22, 0x0000}, {0x23, 0x0000}, {0x08, 0x0000},
                               {0x09, 0x0619}};
    for (const auto& write : startUp) ASSERT_TRUE(WriteRegister(handle, write[0], write[1]));
    if (size == 1) {
      ASSERT_TRUE(WriteRegister(handle, 0x22, 0x0011));
      ASSERT_TRUE(WriteRegister(handle, 0x23, 0x0011));
    } else if (size == 2) {
      const WORD writes[][2] = {
          {0x04, 0x077F}, {0x03, 0x059F}, {0x22, 0x0022}, {0x23, 0x0022}, {0x02, 0x0024}};
      for (const auto& write : writes) ASSERT_TRUE(WriteRegister(handle, write[0], write[1]));
    }
    ASSERT_TRUE(WriteRegister(handle, 0x0A, speed == 1 ? 0x8000 : 0x8001));
    ASSERT_TRUE(WriteRegister(handle, 0x05, 0x0150));
    ASSERT_TRUE(WriteRegister(handle, 0x09, rows));
    ASSERT_TRUE(WriteRegister(handle, 0x35, gainCode));
  }

  // Opens, programs `size` and starts streaming.
  HANDLE StartCapture(int size) {
    HANDLE handle = Open();
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    Program(handle, size);
    EXPECT_TRUE(Bridge(handle, 3));
    return handle;
  }

 private:
  std::vector<HANDLE> handles_;
};

}  // namespace vireo::sim
