// Devices of the platform's namespace: opening, the driver loader, synchronous
// control requests and overlapped reads with their completion, cancellation,
// removal and close.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "fake_device.h"
#include "vireo/win32/device_namespace.h"

namespace {

using vireo::win32::testing::FakeDevice;

constexpr char kDevicePath[] = "\\\\.\\w32fake-0";
// Every read asks for this many bytes, and CompleteNext clamps its count to it, so the lengths
// 4096, 1000 and 0 used below all fit.
constexpr DWORD kReadLength = 4096;

// One overlapped read as the camera code issues it: its own record, a
// manual-reset event and a buffer.
struct Read {
  Read() {
    // Created signalled, so the tests see ReadFile reset it.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // The buffer matches the length each ReadFile passes, so a full completion never writes past
    // it.
    buffer.resize(kReadLength);
  }
  ~Read() { CloseHandle(overlapped.hEvent); }
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;

  // A zero timeout polls without blocking: an unsignalled event gives WAIT_TIMEOUT and so false.
  bool EventSignalled() const { return WaitForSingleObject(overlapped.hEvent, 0) == WAIT_OBJECT_0; }

  // Value-initialised, so Internal, InternalHigh and the offsets start at zero; copies are deleted
  // because a pending read is tied to this record's address.
  OVERLAPPED overlapped{};
  std::vector<BYTE> buffer;
};

// Each test gets a fresh FakeDevice and one overlapped handle on it; a test that closes the handle
// itself sets it to INVALID_HANDLE_VALUE so TearDown does not close it twice.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_shared<FakeDevice>();
    vireo::win32::RegisterDevice("w32fake-0", device_);
    // FILE_FLAG_OVERLAPPED lets ReadFile with a record return at once with ERROR_IO_PENDING
    // instead of blocking.
    handle_ =
        CreateFileA(kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    vireo::win32::UnregisterDevice("w32fake-0");
  }

  // Issues a read that must be left pending.
  void Issue(Read& read) {
    // Cleared first, so the ERROR_IO_PENDING checked below can only come from this ReadFile.
    SetLastError(0);
    ASSERT_FALSE(ReadFile(handle_, read.buffer.data(), kReadLength, nullptr, &read.overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }

  // Waits for the read; returns its error (0 on success) and byte count.
  std::pair<DWORD, DWORD> Finish(Read& read) {
    // A sentinel: a failure path that left the count unwritten would show 12345, not 0.
    DWORD bytes = 12345;
    SetLastError(0);
    // Waiting TRUE blocks on the record's event until the read ends; on failure GetLastError
    // carries the read's own error, such as ERROR_OPERATION_ABORTED after a cancel.
    BOOL ok = GetOverlappedResult(handle_, &read.overlapped, &bytes, TRUE);
    return {ok ? 0 : GetLastError(), bytes};
  }

  std::shared_ptr<FakeDevice> device_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST_F(DeviceTest, PendingReadsCompleteThroughTheirEventsInIssueOrder) {
  std::array<Read, 4> reads;
  for (Read& read : reads) {
    Issue(read);
    // While a read pends, Internal holds STATUS_PENDING.
    EXPECT_EQ(read.overlapped.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
    EXPECT_FALSE(read.EventSignalled()) << "ReadFile must reset the event";
  }
  DWORD bytes = 0;
  // Without waiting, a pending read yields FALSE and ERROR_IO_INCOMPLETE rather than blocking.
  EXPECT_FALSE(GetOverlappedResult(handle_, &reads[0].overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  // The device completes from its own thread while this one waits, with a
  // short and an empty transfer among them as a frame's end brings.
  const std::array<DWORD, 4> lengths = {kReadLength, 1000, 0, kReadLength};
  std::thread deviceThread([&] {
    // Waiting until all four are queued keeps CompleteNext from popping an empty queue.
    device_->WaitForQueuedReads(4);
    for (size_t i = 0; i < lengths.size(); ++i) {
      // Fill bytes 0xA0 to 0xA3 mark which completion reached which read; read 2 gets 0 bytes, so
      // only its count is checked.
      device_->CompleteNext(lengths[i], static_cast<std::uint8_t>(0xA0 + i));
    }
  });
  for (size_t i = 0; i < reads.size(); ++i) {
    ASSERT_EQ(WaitForSingleObject(reads[i].overlapped.hEvent, INFINITE), WAIT_OBJECT_0);
    auto [error, count] = Finish(reads[i]);
    EXPECT_EQ(error, 0u) << "read " << i;
    EXPECT_EQ(count, lengths[i]) << "read " << i;
    // An empty transfer writes nothing, and buffer[count - 1] would index before the buffer for
    // count 0.
    if (count > 0) {
      EXPECT_EQ(reads[i].buffer[0], 0xA0 + i) << "completed out of issue order";
      EXPECT_EQ(reads[i].buffer[count - 1], 0xA0 + i);
    }
  }
  deviceThread.join();
}

TEST_F(DeviceTest, GetOverlappedResultWaitsForACompletionOnAnotherThread) {
  Read read;
  Issue(read);
  std::thread deviceThread([&] {
    device_->WaitForQueuedReads(1);
    device_->CompleteNext(333, 0x5A);
  });
  auto [error, count] = Finish(read);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(count, 333u);
  // Index 332 is the last of the 333 bytes completed.
  EXPECT_EQ(read.buffer[332], 0x5A);
  EXPECT_TRUE(read.EventSignalled());
  deviceThread.join();
}

TEST_F(DeviceTest, ReadWithoutOverlappedIsSynchronous) {
  // ReadFile without a record blocks inside the call, so the completing thread has to be started
  // before it.
  std::thread deviceThread([&] {
    device_->WaitForQueuedReads(1);
    device_->CompleteNext(10, 0x11);
  });
  std::vector<BYTE> buffer(64, 0);
  DWORD bytes = 0;
  EXPECT_TRUE(ReadFile(handle_, buffer.data(), 64, &bytes, nullptr));
  EXPECT_EQ(bytes, 10u);
  EXPECT_EQ(buffer[9], 0x11);
  deviceThread.join();
}

TEST_F(DeviceTest, ImmediateFailureIsReturnedAndNothingStaysPending) {
  Read read;
  // The next QueueRead returns this error at once instead of queuing, and clears it.
  device_->RefuseNextRead(ERROR_GEN_FAILURE);
  SetLastError(0);
  EXPECT_FALSE(ReadFile(handle_, read.buffer.data(), kReadLength, nullptr, &read.overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(device_->QueuedReads(), 0u);
  // The record tells the same story, so a caller that drains it never hangs.
  auto [error, count] = Finish(read);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(count, 0u);
  // The next read is accepted again.
  Issue(read);
  device_->CompleteNext(1, 0);
  EXPECT_EQ(Finish(read).first, 0u);
}

TEST_F(DeviceTest, AnOverlappedRecordInFlightCannotBeReused) {
  Read read;
  Issue(read);
  // Reusing the record of a read still pending is rejected and queues nothing, so the queue still
  // holds one read.
  EXPECT_FALSE(ReadFile(handle_, read.buffer.data(), kReadLength, nullptr, &read.overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(device_->QueuedReads(), 1u);
  device_->CompleteNext(1, 0);
  EXPECT_EQ(Finish(read).first, 0u);
}

TEST_F(DeviceTest, CancelIoEndsOnlyTheCallingThreadsReads) {
  Read own;
  Read other;
  // The issuing thread is joined before CancelIo, so `other` belongs to another thread and
  // survives the cancel until the device completes it with 7 bytes.
  std::thread issuer([&] { Issue(other); });
  issuer.join();
  Issue(own);

  EXPECT_TRUE(CancelIo(handle_));
  EXPECT_EQ(Finish(own).first, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  DWORD bytes = 0;
  EXPECT_FALSE(GetOverlappedResult(handle_, &other.overlapped, &bytes, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  device_->CompleteNext(7, 0x07);
  auto [error, count] = Finish(other);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(count, 7u);
}

TEST_F(DeviceTest, CancelIoExEndsOneRecordOrEveryRead) {
  std::array<Read, 3> reads;
  std::thread issuer([&] { Issue(reads[0]); });
  issuer.join();
  Issue(reads[1]);
  Issue(reads[2]);

  // With a record, only that read ends; reads 0 and 2 stay queued.
  EXPECT_TRUE(CancelIoEx(handle_, &reads[1].overlapped));
  EXPECT_EQ(Finish(reads[1]).first, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(device_->QueuedReads(), 2u);

  SetLastError(0);
  // The record has already finished, so a second cancel finds nothing.
  EXPECT_FALSE(CancelIoEx(handle_, &reads[1].overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));

  // Without a record: every read of the handle, whichever thread issued it.
  EXPECT_TRUE(CancelIoEx(handle_, nullptr));
  EXPECT_EQ(Finish(reads[0]).first, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(Finish(reads[2]).first, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // Nothing is left pending, so the handle-wide cancel also reports ERROR_NOT_FOUND.
  EXPECT_FALSE(CancelIoEx(handle_, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST_F(DeviceTest, RemovalFailsPendingAndLaterRequests) {
  std::array<Read, 2> reads;
  for (Read& read : reads) Issue(read);
  // Remove marks the device removed and completes both queued reads with
  // ERROR_DEVICE_NOT_CONNECTED, so their events are signalled before any wait.
  device_->Remove();
  for (Read& read : reads) {
    EXPECT_TRUE(read.EventSignalled());
    auto [error, count] = Finish(read);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(count, 0u);
  }
  SetLastError(0);
  EXPECT_FALSE(
      ReadFile(handle_, reads[0].buffer.data(), kReadLength, nullptr, &reads[0].overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  BYTE in[2] = {1, 2};
  BYTE out[2] = {};
  // Set to 99 so the check below shows that a refused control still reports zero bytes.
  DWORD returned = 99;
  EXPECT_FALSE(DeviceIoControl(handle_, 1, in, 2, out, 2, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(returned, 0u);
  // The handle stays closable, and the device is gone for new opens.
  EXPECT_TRUE(CloseHandle(handle_));
  handle_ = INVALID_HANDLE_VALUE;
  // Closing the only handle destroys the device file, whose destructor takes the open count back
  // to 0.
  EXPECT_EQ(device_->OpenFiles(), 0);
  // Open refuses a removed device with the same error the handle saw.
  EXPECT_EQ(CreateFileA(kDevicePath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
}

TEST_F(DeviceTest, CloseHandleEndsPendingReadsThenDropsTheFile) {
  std::array<Read, 4> reads;
  for (Read& read : reads) Issue(read);
  // A thread waits on all four completions, as a reader thread would.
  std::atomic<DWORD> waitResult{WAIT_FAILED};
  std::thread waiter([&] {
    HANDLE events[4];
    for (size_t i = 0; i < 4; ++i) events[i] = reads[i].overlapped.hEvent;
    // Waiting for all four returns only once close has ended every pending read.
    waitResult = WaitForMultipleObjects(4, events, TRUE, INFINITE);
  });
  EXPECT_TRUE(CloseHandle(handle_));
  handle_ = INVALID_HANDLE_VALUE;
  waiter.join();
  EXPECT_EQ(waitResult.load(), WAIT_OBJECT_0);
  // Close cancels through a single handle-wide Cancel call, not one per read.
  EXPECT_EQ(device_->CancelAllCalls(), 1);
  EXPECT_EQ(device_->OpenFiles(), 0);
  for (Read& read : reads) {
    EXPECT_NE(read.overlapped.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
    // Reads ended by close transfer nothing.
    EXPECT_EQ(read.overlapped.InternalHigh, 0u);
  }
}

TEST_F(DeviceTest, CloseHandleEndsReadsADeviceFailsToCancel) {
  // The device now keeps reads it is told to cancel, so close must end them for the caller by
  // itself.
  device_->IgnoreCancel();
  std::array<Read, 2> reads;
  for (Read& read : reads) Issue(read);
  EXPECT_TRUE(CloseHandle(handle_));
  handle_ = INVALID_HANDLE_VALUE;
  for (Read& read : reads) {
    EXPECT_TRUE(read.EventSignalled());
    EXPECT_NE(read.overlapped.Internal, static_cast<ULONG_PTR>(STATUS_PENDING));
  }
  // A late completion from the device no longer reaches the caller's record.
  reads[0].overlapped.Internal = 0xDEAD;
  // Drains the reads Cancel left in the queue and completes them.
  device_->CompleteIgnored(0);
  EXPECT_EQ(reads[0].overlapped.Internal, 0xDEADu);
}

TEST_F(DeviceTest, DuplicatedHandleKeepsTheDeviceFileOpen) {
  HANDLE copy = nullptr;
  ASSERT_TRUE(
      DuplicateHandle(GetCurrentProcess(), handle_, GetCurrentProcess(), &copy, 0, FALSE, 0));
  Read read;
  Issue(read);
  // The duplicate still refers to the device file, so it stays open with its read queued; handle_
  // takes the copy so TearDown closes it.
  EXPECT_TRUE(CloseHandle(handle_));
  handle_ = copy;
  EXPECT_EQ(device_->OpenFiles(), 1);
  EXPECT_EQ(device_->QueuedReads(), 1u);
  device_->CompleteNext(5, 1);
  EXPECT_EQ(Finish(read), std::make_pair(DWORD{0}, DWORD{5}));
}

TEST_F(DeviceTest, ControlRequestsRunOnAnotherThreadWhileReadsPend) {
  std::array<Read, 4> reads;
  for (Read& read : reads) Issue(read);

  std::thread controller([&] {
    const BYTE in[3] = {1, 2, 3};
    BYTE out[8] = {};
    DWORD returned = 0;
    // Code 1 reverses the input: {1, 2, 3} comes back as {3, 2, 1} with 3 bytes returned.
    EXPECT_TRUE(DeviceIoControl(handle_, 1, const_cast<BYTE*>(in), 3, out, sizeof(out), &returned,
                                nullptr));
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 1);
    // A refused request reports the device's error.
    EXPECT_FALSE(DeviceIoControl(handle_, 2, nullptr, 0, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  });
  controller.join();

  // Controls leave the read queue alone: all four reads still pend, and are then completed in
  // issue order.
  EXPECT_EQ(device_->QueuedReads(), 4u);
  for (Read& read : reads) EXPECT_FALSE(read.EventSignalled());
  for (std::uint8_t i = 0; i < 4; ++i) device_->CompleteNext(1, i);
  for (Read& read : reads) EXPECT_EQ(Finish(read).first, 0u);
}

TEST(DeviceNamespaceTest, UnknownDeviceIsFileNotFound) {
  SetLastError(0);
  // No device is registered under this name, and the open reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(CreateFileA("\\\\.\\nosuchdrv-0", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(DeviceNamespaceTest, DriverModuleIsLoadedOnFirstOpen) {
  // Names compare without regard to case.
  HANDLE device = CreateFileA("\\\\.\\W32TestDrv-0", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  // This test registers no device; the open has to find one through a driver module.
  ASSERT_NE(device, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  char answer[16] = {};
  DWORD returned = 0;
  // The loaded driver answers code 7 with "loaded"; the zeroed buffer keeps the string terminated.
  EXPECT_TRUE(DeviceIoControl(device, 7, nullptr, 0, answer, sizeof(answer), &returned, nullptr));
  EXPECT_STREQ(answer, "loaded");
  EXPECT_TRUE(CloseHandle(device));

  // The same driver has no second device.
  EXPECT_EQ(CreateFileA("\\\\.\\w32testdrv-1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(DeviceNamespaceTest, FileCallsOnADeviceAndDeviceCallsOnAFileFail) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD returned = 0;
  // An event handle is no device file, so DeviceIoControl rejects it as an invalid handle.
  EXPECT_FALSE(DeviceIoControl(event, 1, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A null handle is rejected the same way.
  EXPECT_FALSE(CancelIo(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

}  // namespace
