// Control requests of the simulated camera: vendor requests and their
// answers, the register file, the non-volatile memory with its defect table,
// failing status bytes, and plugging.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/platform/driver/qx71v_fixture.h"

namespace vireo::sim {
namespace {

using ::testing::ElementsAre;

using Qx71vControlTest = Qx71vTest;

// The chip version is set to 0x16A5 so the register-0 read can show its bytes split high then low
// (0x16, 0xA5), followed by the status byte.
TEST_F(Qx71vControlTest, VendorRequestsAnswerWordMostSignificantByteFirstThenStatus) {
  Sim().SetChipVersion(0x16A5);
  HANDLE handle = Open();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);

  BYTE answer[8];
  DWORD returned = 0;
  // Filling the buffer with 0xEE shows which bytes the request wrote: answer[3] keeps 0xEE, so
  // only three of the eight offered bytes are used.
  std::memset(answer, 0xEE, sizeof answer);
  ASSERT_TRUE(
      Vendor(handle, VENDOR_DIRECTION_IN, REQ_READ_REGISTER, 0, 0x00, answer, 8, &returned));
  EXPECT_EQ(returned, 3u);
  EXPECT_THAT(std::vector<BYTE>(answer, answer + 4), ElementsAre(0x16, 0xA5, 0x08, 0xEE));

  std::memset(answer, 0xEE, sizeof answer);
  // A register write goes as an IN request: the value field carries the word, the index field the
  // register, and the single answer byte is the status.
  ASSERT_TRUE(
      Vendor(handle, VENDOR_DIRECTION_IN, REQ_WRITE_REGISTER, 0x1234, 0x35, answer, 1, &returned));
  EXPECT_EQ(returned, 1u);
  EXPECT_EQ(answer[0], VENDOR_STATUS_OK);
  EXPECT_EQ(Sim().Register(0x35), 0x1234);
  EXPECT_EQ(ReadWord(handle, REQ_READ_REGISTER, 0x35), 0x1234);

  // The memory read answers the word at 0x24C0 in the same high-then-low order; the defect-table
  // tests below expect 0xAA22 there.
  ASSERT_TRUE(
      Vendor(handle, VENDOR_DIRECTION_IN, REQ_READ_MEMORY, 0, 0x24C0, answer, 3, &returned));
  EXPECT_EQ(returned, 3u);
  EXPECT_THAT(std::vector<BYTE>(answer, answer + 3), ElementsAre(0xAA, 0x22, 0x08));

  // The bridge request has no answer; the open-complete request takes two
  // bytes and answers nothing.
  EXPECT_TRUE(
      Vendor(handle, VENDOR_DIRECTION_OUT, REQ_BRIDGE_CONTROL, 3, 0x000F, nullptr, 0, &returned));
  EXPECT_EQ(returned, 0u);
  const BYTE openComplete[2] = {0x01, 0x00};
  // Preset to a nonzero value so the check proves the call sets it to zero rather than leaving it
  // alone.
  returned = 7;
  // DeviceIoControl takes a non-const input pointer, hence the cast on the constant two-byte
  // buffer.
  EXPECT_TRUE(DeviceIoControl(handle, IOCTL_OPEN_COMPLETE, const_cast<BYTE*>(openComplete), 2,
                              nullptr, 0, &returned, nullptr));
  EXPECT_EQ(returned, 0u);
}

// Failed calls are logged too, but only a register write that reaches the register file appears in
// RegisterWrites.
TEST_F(Qx71vControlTest, EveryRequestAndRegisterWriteIsRecorded) {
  HANDLE handle = Open();
  ASSERT_TRUE(Bridge(handle, 1));
  ASSERT_TRUE(WriteRegister(handle, 0x09, 0x0123));
  ASSERT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x2500), Sim().Defects(0)[0].column);
  // One byte short of the ten-byte record logged as inLength for the bridge request; it still gets
  // a log entry, marked failed.
  BYTE tooShort[9] = {};
  EXPECT_FALSE(
      DeviceIoControl(handle, IOCTL_VENDOR_REQUEST, tooShort, 9, nullptr, 0, nullptr, nullptr));

  const std::vector<ControlRecord> log = Sim().ControlLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].code, static_cast<std::uint32_t>(IOCTL_VENDOR_REQUEST));
  EXPECT_EQ(log[0].direction, 0);
  EXPECT_EQ(log[0].request, REQ_BRIDGE_CONTROL);
  EXPECT_EQ(log[0].value, 1);
  EXPECT_EQ(log[0].index, 0x000F);
  // The whole vendor record is ten bytes; the malformed-request cases show that nine or eleven are
  // refused.
  EXPECT_EQ(log[0].inLength, 10u);
  EXPECT_EQ(log[0].outLength, 0u);
  EXPECT_TRUE(log[0].succeeded);
  EXPECT_EQ(log[1].request, REQ_WRITE_REGISTER);
  EXPECT_EQ(log[1].value, 0x0123);
  EXPECT_EQ(log[1].index, 0x09);
  EXPECT_EQ(log[1].outLength, 1u);
  EXPECT_EQ(log[2].request, REQ_READ_MEMORY);
  EXPECT_EQ(log[2].index, 0x2500);
  EXPECT_EQ(log[2].outLength, 3u);
  EXPECT_EQ(log[3].inLength, 9u);
  EXPECT_FALSE(log[3].succeeded);
  EXPECT_THAT(Sim().RegisterWrites(), ElementsAre(RegisterWrite{0x09, 0x0123}));

  Sim().ClearLogs();
  EXPECT_TRUE(Sim().ControlLog().empty());
  EXPECT_TRUE(Sim().RegisterWrites().empty());
}

TEST_F(Qx71vControlTest, MalformedRequestsFailWithoutEffect) {
  struct Case {
    const char* name;
    DWORD code;
    std::vector<BYTE> in;
    DWORD outLength;
    DWORD error;
  };
  // Builds the raw bytes of a VendorRequest so cases can pass records the helper functions would
  // never form; type 2 with recipient 0 is the form the accepted cases use.
  auto request = [](BYTE direction, BYTE type, BYTE recipient, BYTE code, WORD value, WORD index) {
    VendorRequest r{direction, type, recipient, 0, code, 0, value, index};
    std::vector<BYTE> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
  };
  // Each case changes one thing from an accepted request: register writes must be IN with one
  // answer byte, register reads need three, memory reads must be IN, and bridge control must be
  // OUT to index 0x0F. An unknown control code fails with ERROR_INVALID_FUNCTION rather than
  // ERROR_INVALID_PARAMETER.
  const Case cases[] = {
      {"short record", IOCTL_VENDOR_REQUEST, std::vector<BYTE>(9), 3, ERROR_INVALID_PARAMETER},
      {"long record", IOCTL_VENDOR_REQUEST, std::vector<BYTE>(11), 3, ERROR_INVALID_PARAMETER},
      {"not a vendor request", IOCTL_VENDOR_REQUEST, request(1, 1, 0, REQ_WRITE_REGISTER, 5, 0x35),
       1, ERROR_INVALID_PARAMETER},
      {"not to the device", IOCTL_VENDOR_REQUEST, request(1, 2, 1, REQ_WRITE_REGISTER, 5, 0x35), 1,
       ERROR_INVALID_PARAMETER},
      {"register write as OUT", IOCTL_VENDOR_REQUEST, request(0, 2, 0, REQ_WRITE_REGISTER, 5, 0x35),
       1, ERROR_INVALID_PARAMETER},
      {"register write without answer room", IOCTL_VENDOR_REQUEST,
       request(1, 2, 0, REQ_WRITE_REGISTER, 5, 0x35), 0, ERROR_INVALID_PARAMETER},
      {"register read with two bytes", IOCTL_VENDOR_REQUEST,
       request(1, 2, 0, REQ_READ_REGISTER, 0, 0x35), 2, ERROR_INVALID_PARAMETER},
      {"memory read as OUT", IOCTL_VENDOR_REQUEST, request(0, 2, 0, REQ_READ_MEMORY, 0, 0x24C0), 3,
       ERROR_INVALID_PARAMETER},
      {"bridge control as IN", IOCTL_VENDOR_REQUEST, request(1, 2, 0, REQ_BRIDGE_CONTROL, 3, 0x0F),
       0, ERROR_INVALID_PARAMETER},
      {"bridge control elsewhere", IOCTL_VENDOR_REQUEST,
       request(0, 2, 0, REQ_BRIDGE_CONTROL, 3, 0x0E), 0, ERROR_INVALID_PARAMETER},
      {"unknown request", IOCTL_VENDOR_REQUEST, request(1, 2, 0, 0x0C, 5, 0x35), 3,
       ERROR_INVALID_PARAMETER},
      {"open complete with one byte", IOCTL_OPEN_COMPLETE, {0x01}, 0, ERROR_INVALID_PARAMETER},
      {"unknown control code", 0x00222000, request(1, 2, 0, REQ_WRITE_REGISTER, 5, 0x35), 1,
       ERROR_INVALID_FUNCTION},
  };
  HANDLE handle = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing first leaves exactly this case's entry in the log for the checks below.
    Sim().ClearLogs();
    std::vector<BYTE> in = c.in;
    BYTE out[4] = {};
    // Starts at 99 so each failing call is seen to reset the byte count to zero.
    DWORD returned = 99;
    EXPECT_FALSE(DeviceIoControl(handle, c.code, in.data(), static_cast<DWORD>(in.size()), out,
                                 c.outLength, &returned, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(returned, 0u);
    // Every register-write case targets 0x35 with value 5, so an unchanged power-on value shows
    // none of them got through.
    EXPECT_EQ(Sim().Register(0x35), 0x0008);  // power-on value: nothing was written
    EXPECT_FALSE(Sim().IsStreaming());
    ASSERT_EQ(Sim().ControlLog().size(), 1u);
    EXPECT_FALSE(Sim().ControlLog()[0].succeeded);
  }
}

// The call itself succeeds while a status fault is armed; only the status byte and the log's
// succeeded flag reveal the failure.
TEST_F(Qx71vControlTest, FailingStatusBytesFailThatManyRequests) {
  HANDLE handle = Open();

  // IN requests answer the status they were told to, for `count` requests.
  Sim().FailVendorRequest(REQ_READ_REGISTER, 0x00, 2);
  BYTE answer[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(Vendor(handle, VENDOR_DIRECTION_IN, REQ_READ_REGISTER, 0, 0, answer, 3));
    EXPECT_EQ(answer[2], i < 2 ? 0x00 : VENDOR_STATUS_OK);
    // The data word still comes back under a failing status: 0x1601 is the power-on chip version,
    // the same value read after a reset.
    EXPECT_EQ(answer[0] << 8 | answer[1], 0x1601);
    EXPECT_EQ(Sim().ControlLog().back().succeeded, i == 2);
  }

  // A refused register write is recorded but leaves the register alone.
  Sim().ClearLogs();
  Sim().FailVendorRequest(REQ_WRITE_REGISTER, 0x07, 1);
  // RegisterWrites lists the refused 0x0100 before the accepted 0x0200, so it holds every attempt
  // in order, not only values that were applied.
  ASSERT_TRUE(Vendor(handle, VENDOR_DIRECTION_IN, REQ_WRITE_REGISTER, 0x0100, 0x09, answer, 1));
  EXPECT_EQ(answer[0], 0x07);
  EXPECT_EQ(Sim().Register(0x09), 0x0619);
  EXPECT_TRUE(WriteRegister(handle, 0x09, 0x0200));
  EXPECT_THAT(Sim().RegisterWrites(),
              ElementsAre(RegisterWrite{0x09, 0x0100}, RegisterWrite{0x09, 0x0200}));

  Sim().FailVendorRequest(REQ_READ_MEMORY, 0x88, 1);
  // ReadWord gives -1 when the status byte is not OK; with a count of one, the next read succeeds
  // again.
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x24C0), -1);
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x24C0), 0xAA22);

  // A bridge request has no status byte: the call itself fails, every time
  // until the fault is cleared, and the bridge keeps its state.
  Sim().FailVendorRequest(REQ_BRIDGE_CONTROL, 0x00, -1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(Bridge(handle, 3));
    EXPECT_FALSE(Sim().ControlLog().back().succeeded);
  }
  EXPECT_FALSE(Sim().IsStreaming());
  Sim().ClearFaults();
  // Bridge value 3 is what starts streaming in these tests, so IsStreaming flips only once the
  // fault is cleared.
  EXPECT_TRUE(Bridge(handle, 3));
  EXPECT_TRUE(Sim().IsStreaming());
}

TEST_F(Qx71vControlTest, RegisterFileGivesOutputSizeTimingAndResetsToPowerOn) {
  struct Case {
    int size, speed;
    double rowTimeUs, periodMs;
  };
  // Speed 1 doubles each divisor. For size 0 at speed 0 the row time is 2753/24 ≈ 114.71 µs and
  // the period 2304·1561/24000 = 149.856 ms; at speed 1 the first period factor also grows, to
  // 2560, giving 83.253 ms rather than half.
  const Case cases[] = {
      {0, 0, 2753 / 24.0, 2304.0 * 1561 / 24000}, {0, 1, 2753 / 48.0, 2560.0 * 1561 / 48000},
      {1, 0, 2055 / 24.0, 2304.0 * 793 / 24000},  {1, 1, 2055 / 48.0, 2560.0 * 793 / 48000},
      {2, 0, 1989 / 24.0, 2176.0 * 505 / 24000},  {2, 1, 1989 / 48.0, 2432.0 * 505 / 48000},
  };
  HANDLE handle = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " speed " << c.speed);
    Program(handle, c.size, c.speed, c.size == 0 ? 0x0619 : 300);
    EXPECT_EQ(Sim().OutputWidth(), kSizes[c.size].width);
    EXPECT_EQ(Sim().OutputHeight(), kSizes[c.size].height);
    EXPECT_DOUBLE_EQ(Sim().RowTimeUs(), c.rowTimeUs);
    EXPECT_DOUBLE_EQ(Sim().FramePeriodMs(), c.periodMs);
    // The gain is the same 21/8 in all six cases, so it does not follow size or speed.
    EXPECT_DOUBLE_EQ(Sim().AnalogGain(), 21 / 8.0);
  }

  // Reset (0x0D 1 then 0) brings back the power-on values, except the chip
  // version, which is read only.
  ASSERT_TRUE(WriteRegister(handle, 0x00, 0x1234));
  ASSERT_TRUE(WriteRegister(handle, 0x0D, 0x0001));
  ASSERT_TRUE(WriteRegister(handle, 0x0D, 0x0000));
  // Register 0 was written 0x1234 just before, yet reads back 0x1601 after the reset.
  EXPECT_EQ(ReadWord(handle, REQ_READ_REGISTER, 0x00), 0x1601);
  EXPECT_EQ(Sim().Register(0x35), 0x0008);
  EXPECT_EQ(Sim().Register(0x07), 0x0002);
  EXPECT_EQ(Sim().Register(0x09), 0x0619);
  EXPECT_EQ(Sim().OutputWidth(), 2048);
}

// Memory addresses are byte addresses and words are read high byte first. Each size has a check
// word and a count at 0x24C4 and 0x24C6 plus 4·size, and a 400-byte block of four-byte sites
// starting at 0x2500 plus 400·size, holding column then row.
TEST_F(Qx71vControlTest, DefectTableReadsBackInItsLayoutForEverySize) {
  HANDLE handle = Open();
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x24C0), 0xAA22);
  for (int size = 0; size < 3; ++size) {
    SCOPED_TRACE(size);
    const std::vector<DefectSite> sites = Sim().Defects(size);
    ASSERT_GE(sites.size(), 3u);
    // The check word is size·0x0101: 0x0000, 0x0101 and 0x0202 for sizes 0 to 2.
    EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, static_cast<WORD>(0x24C4 + 4 * size)),
              size * 0x0101);
    ASSERT_EQ(ReadWord(handle, REQ_READ_MEMORY, static_cast<WORD>(0x24C6 + 4 * size)),
              static_cast<int>(sites.size()));
    for (std::size_t k = 0; k < sites.size(); ++k) {
      // Example: site 1 of size 2 has its column at 0x2500 + 800 + 4 = 0x2824 and its row two
      // bytes later, as read back after SetDefects below.
      const WORD column = static_cast<WORD>(0x2500 + 400 * size + 4 * k);
      EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, column), sites[k].column);
      EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, static_cast<WORD>(column + 2)), sites[k].row);
      // Sites the host will correct: inside the frame, right of column 2.
      EXPECT_GT(sites[k].column, 2);
      EXPECT_LT(sites[k].column, kSizes[size].width);
      EXPECT_LT(sites[k].row, kSizes[size].height);
    }
  }

  // A new list goes into the table and the frames.
  const std::vector<DefectSite> mine = {{10, 20}, {30, 40}};
  // SetDefects rewrites both the list and the table: the size-2 count at 0x24CE becomes 2.
  Sim().SetDefects(2, mine);
  EXPECT_EQ(Sim().Defects(2), mine);
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x24C6 + 8), 2);
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x2500 + 800 + 4), 30);
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x2500 + 800 + 6), 40);
}

TEST_F(Qx71vControlTest, DefectTableFaultStatesReadBackAsTheHostWouldSeeThem) {
  HANDLE handle = Open();
  // The factory counts are taken before any fault so that restoring kValid can be checked against
  // them.
  const std::size_t factoryCounts[3] = {Sim().Defects(0).size(), Sim().Defects(1).size(),
                                        Sim().Defects(2).size()};
  Sim().SetDefectTableState(DefectTableState::kMissing, 0);
  EXPECT_NE(ReadWord(handle, REQ_READ_MEMORY, 0x24C0), 0xAA22);
  Sim().SetDefectTableState(DefectTableState::kValid, 0);
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x24C0), 0xAA22);

  for (int size = 0; size < 3; ++size) {
    SCOPED_TRACE(size);
    const WORD check = static_cast<WORD>(0x24C4 + 4 * size);
    const WORD count = static_cast<WORD>(0x24C6 + 4 * size);
    Sim().SetDefectTableState(DefectTableState::kBadCheckWord, size);
    EXPECT_NE(ReadWord(handle, REQ_READ_MEMORY, check), size * 0x0101);
    Sim().SetDefectTableState(DefectTableState::kCountTooLarge, size);
    // A count of at least 100 is more sites than the 400-byte block can hold at four bytes each.
    EXPECT_GE(ReadWord(handle, REQ_READ_MEMORY, count), 100);
    Sim().SetDefectTableState(DefectTableState::kValid, size);
    EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, check), size * 0x0101);
    EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, count), static_cast<int>(factoryCounts[size]));
  }
  // Other sizes' blocks are untouched by one size's fault.
  Sim().SetDefectTableState(DefectTableState::kCountTooLarge, 1);
  // The size-1 fault leaves the size-0 count at 0x24C6 unchanged.
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x24C6), static_cast<int>(factoryCounts[0]));

  // The byte-level write is read back at 0x3001 as 0xEF from this word followed by the next byte,
  // 0xFF.
  Sim().WriteMemoryWord(0x3000, 0xBEEF);
  EXPECT_EQ(Sim().ReadMemoryWord(0x3000), 0xBEEF);
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x3000), 0xBEEF);
  EXPECT_EQ(ReadWord(handle, REQ_READ_MEMORY, 0x3001), 0xEFFF);  // erased after it
}

// After an unplug, requests fail with ERROR_DEVICE_NOT_CONNECTED and opens with
// ERROR_FILE_NOT_FOUND; after Attach, the register written earlier is back at its power-on 0x0619.
TEST_F(Qx71vControlTest, UnplugFailsRequestsAndOpensUntilAttachedAgain) {
  HANDLE before = Open();
  ASSERT_TRUE(WriteRegister(before, 0x09, 0x0100));
  Sim().Unplug();
  EXPECT_FALSE(Sim().IsAttached());

  BYTE answer[3];
  EXPECT_FALSE(Vendor(before, VENDOR_DIRECTION_IN, REQ_READ_REGISTER, 0, 0, answer, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_FALSE(Bridge(before, 3));
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Plugged in again: a fresh camera at power-on; the old handle stays dead
  // but can be closed.
  Sim().Attach();
  EXPECT_FALSE(Bridge(before, 1));
  HANDLE after = Open();
  ASSERT_NE(after, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadWord(after, REQ_READ_REGISTER, 0x09), 0x0619);
  // The dead handle still counts as open until it is closed.
  EXPECT_EQ(Sim().OpenHandles(), 2);
  Close(before);
  EXPECT_EQ(Sim().OpenHandles(), 1);
}

// Every change made here — chip version, a memory fault with no limit, table state, an emptied
// defect list and a register write — is undone by Reset.
TEST_F(Qx71vControlTest, ResetFailsOpenHandlesAndRestoresTheFactoryCamera) {
  HANDLE handle = Open();
  const std::vector<DefectSite> factory = Sim().Defects(1);
  ASSERT_FALSE(factory.empty());
  Sim().SetChipVersion(0x1700);
  Sim().FailVendorRequest(REQ_READ_MEMORY, 0, -1);
  Sim().SetDefectTableState(DefectTableState::kMissing, 0);
  Sim().SetDefects(1, {});
  ASSERT_TRUE(WriteRegister(handle, 0x35, 0x0160));

  Sim().Reset();
  EXPECT_FALSE(WriteRegister(handle, 0x35, 0x0020));
  // A single failed entry shows that Reset also emptied the log, since the successful write before
  // it is gone.
  EXPECT_TRUE(Sim().ControlLog().size() == 1 && !Sim().ControlLog()[0].succeeded);
  HANDLE fresh = Open();
  EXPECT_EQ(ReadWord(fresh, REQ_READ_REGISTER, 0x00), 0x1601);
  // The memory fault armed with count -1 is gone too, so the read at 0x24C0 succeeds.
  EXPECT_EQ(ReadWord(fresh, REQ_READ_MEMORY, 0x24C0), 0xAA22);
  EXPECT_EQ(Sim().Defects(1), factory);
  EXPECT_EQ(Sim().Register(0x35), 0x0008);
}

}  // namespace
}  // namespace vireo::sim
