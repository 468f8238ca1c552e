/*
 * Drives the sensor-control functions over a DeviceLink to a simulated camera and checks the
 * register writes and vendor requests each one causes, as recorded in the simulator's logs. Each
 * test starts from an opened link with empty logs, so the logs hold only what the test itself
 * caused. Start-up, output size, speed, exposure and gain are compared with fixed write lists.
 * Other cases cover how InitSensor handles a rejected chip version, a failed read and failed
 * writes, and check that a closed link sends nothing.
 */
#include "camera/sensor_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "camera/device_link.h"
#include "tests/camera/sim_camera_fixture.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using vireo::sim::RegisterWrite;

using Writes = std::vector<RegisterWrite>;

// The (register, value) pairs a successful InitSensor must write, in this exact order. Later tests
// rely on the window values here being restored by each start-up.
const Writes kStartUpWrites = {
    {0x07, 0x0002}, {0x0A, 0x8000}, {0x0D, 0x0001}, {0x0D, 0x0000}, {0x01, 0x0015}, {0x02, 0x0021},
    {0x20, 0x0000}, {0x1E, 0x8040}, {0x4E, 0x0020}, {0x04, 0x07FF}, {0x03, 0x05FF}, {0x2B, 0x0060},
    {0x2C, 0x0460}, {0x2D, 0x0060}, {0x2E, 0x0060}, {0x0A, 0x8001}, {0x49, 0x0080}, {0x22, 0x0000},
    {0x23, 0x0000}, {0x08, 0x0000}, {0x09, 0x0619},
};

class SensorControlTest : public SimCameraTest {
 protected:
  void SetUp() override {
    SimCameraTest::SetUp();
    ASSERT_TRUE(link_.Open());
    // The logs are cleared after Open so that the link's own opening traffic never counts toward
    // an expected write list.
    Sim().ClearLogs();
  }

  DeviceLink link_;
};

TEST_F(SensorControlTest, InitSensorWritesTheStartUpSequenceInOrder) {
  EXPECT_TRUE(InitSensor(link_));
  EXPECT_THAT(Sim().RegisterWrites(), ElementsAreArray(kStartUpWrites));

  // The chip version is read right after the sensor is switched on.
  const std::vector<Request> requests = VendorRequests();
  // One request per start-up write, plus the single chip-version read at index 1, after the first
  // write and before the second.
  ASSERT_EQ(requests.size(), kStartUpWrites.size() + 1);
  // A write request holds the value before the register, so {0x07, 0x0002} from the list appears
  // here as 0x0002, 0x07.
  EXPECT_EQ(requests[0], (Request{REQ_WRITE_REGISTER, 0x0002, 0x07}));
  EXPECT_EQ(requests[1], (Request{REQ_READ_REGISTER, 0, 0}));
  EXPECT_EQ(requests[2], (Request{REQ_WRITE_REGISTER, 0x8000, 0x0A}));
}

TEST_F(SensorControlTest, ChipVersionCheckAcceptsOnlyHighByte0x16) {
  struct Case {
    std::uint16_t version;
    bool accepted;
  };
  // Only the high byte decides, so 0x16FF and 0x1601 pass. 0x0016 has 0x16 in the low byte and is
  // refused.
  const Case cases[] = {{0x1600, true},  {0x16FF, true},  {0x1601, true},
                        {0x1500, false}, {0x1700, false}, {0x0016, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version);
    Sim().SetChipVersion(c.version);
    Sim().ClearLogs();
    // InitSensor's result is compared as nonzero, so any true value counts as accepted.
    EXPECT_EQ(InitSensor(link_) != 0, c.accepted);
    if (c.accepted) {
      EXPECT_THAT(Sim().RegisterWrites(), ElementsAreArray(kStartUpWrites));
    } else {
      // Refused right after the read: the sensor is never reset or programmed.
      EXPECT_THAT(Sim().RegisterWrites(), ElementsAreArray(Writes{{0x07, 0x0002}}));
    }
  }
}

TEST_F(SensorControlTest, FailedChipVersionReadRefusesTheSensor) {
  // Makes the chip-version read fail, so InitSensor must give up before any further write.
  Sim().FailVendorRequest(REQ_READ_REGISTER, 0x00, 1);
  EXPECT_FALSE(InitSensor(link_));
  // Only the first write and the failed read reach the driver.
  EXPECT_EQ(VendorRequests().size(), 2u);
}

TEST_F(SensorControlTest, FailedRegisterWritesDoNotStopTheStartUp) {
  Sim().FailVendorRequest(REQ_WRITE_REGISTER, 0x00, 3);
  EXPECT_TRUE(InitSensor(link_));
  int writes = 0;
  // Each failed write is sent once and then skipped. The write count still equals the start-up
  // list, so a failure neither repeats a write nor stops the sequence.
  for (const Request& request : VendorRequests()) writes += request.request == REQ_WRITE_REGISTER;
  EXPECT_EQ(writes, static_cast<int>(kStartUpWrites.size()));
}

TEST_F(SensorControlTest, EachSizeWritesItsWindowAndSubSampling) {
  struct Case {
    ResolutionMode mode;
    Writes writes;
  };
  // Full size writes sub-sampling 0x0000 and the middle size 0x0011. 640 × 480 also narrows
  // registers 0x04 and 0x03 and rewrites 0x02. Modes 3 and -1 are out of range and must write
  // nothing.
  const Case cases[] = {
      {kResolution2048x1536, {{0x22, 0x0000}, {0x23, 0x0000}}},
      {kResolution1024x768, {{0x22, 0x0011}, {0x23, 0x0011}}},
      {kResolution640x480,
       {{0x04, 0x077F}, {0x03, 0x059F}, {0x22, 0x0022}, {0x23, 0x0022}, {0x02, 0x0024}}},
      {3, {}},
      {-1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // InitSensor runs before each case, so every mode starts from the start-up register state
    // rather than from the previous case.
    ASSERT_TRUE(InitSensor(link_));
    Sim().ClearLogs();
    ApplyResolutionMode(link_, c.mode);
    EXPECT_THAT(Sim().RegisterWrites(), ElementsAreArray(c.writes));
    // Output size is checked only for the valid modes 0 to 2.
    if (c.mode >= 0 && c.mode <= 2) {
      EXPECT_EQ(Sim().OutputWidth(), ResolutionWidth(c.mode));
      EXPECT_EQ(Sim().OutputHeight(), ResolutionHeight(c.mode));
    }
  }
}

// The 640 × 480 window does not outlive its capture: the next start-up puts
// the full window back.
TEST_F(SensorControlTest, FullSizeStartAfter640x480ReadsTheFullWindow) {
  ASSERT_TRUE(InitSensor(link_));
  ApplyResolutionMode(link_, kResolution640x480);
  // Full size writes only the sub-sampling registers, so without this second InitSensor the window
  // narrowed for 640 × 480 would remain.
  ASSERT_TRUE(InitSensor(link_));
  ApplyResolutionMode(link_, kResolution2048x1536);
  EXPECT_EQ(Sim().Register(0x04), 0x07FF);
  EXPECT_EQ(Sim().Register(0x03), 0x05FF);
  EXPECT_EQ(Sim().Register(0x02), 0x0021);
  EXPECT_EQ(Sim().OutputWidth(), 2048);
  EXPECT_EQ(Sim().OutputHeight(), 1536);
}

TEST_F(SensorControlTest, SpeedSelectsThePixelClock) {
  struct Case {
    int speed;
    std::uint16_t clock;
  };
  // Only speed 1 selects clock 0x8000; 0, 2 and -1 all get 0x8001. Each call then writes 0x0150 to
  // register 0x05 after the clock.
  const Case cases[] = {{0, 0x8001}, {1, 0x8000}, {2, 0x8001}, {-1, 0x8001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Sim().ClearLogs();
    ApplySpeed(link_, c.speed);
    EXPECT_THAT(Sim().RegisterWrites(), ElementsAreArray(Writes{{0x0A, c.clock}, {0x05, 0x0150}}));
  }
}

TEST_F(SensorControlTest, ExposureGoesToTheRowRegister) {
  // Exposure goes unchanged to the row register, up to the 16-bit maximum 65535.
  WriteExposure(link_, 300);
  WriteExposure(link_, 65535);
  EXPECT_THAT(Sim().RegisterWrites(), ElementsAreArray(Writes{{0x09, 300}, {0x09, 65535}}));
}

TEST_F(SensorControlTest, GainIndexMapsToTheSensorsGainCode) {
  struct Case {
    int index;
    std::uint16_t code;
  };
  // Indices 0 to 24 step the code by one from 0x0008 to 0x0020, and 25 to 40 step from 0x0051 to
  // 0x0060. From 41 each index adds 0x0100, reaching 0x2D60 at 85. Index 86, negative indices and
  // 65535 all clamp to that top code, not to the bottom one.
  const Case cases[] = {
      {0, 0x0008},  {1, 0x0009},  {24, 0x0020}, {25, 0x0051}, {40, 0x0060},   {41, 0x0160},
      {42, 0x0260}, {85, 0x2D60}, {86, 0x2D60}, {-1, 0x2D60}, {-100, 0x2D60}, {65535, 0x2D60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Sim().ClearLogs();
    WriteGain(link_, c.index);
    EXPECT_THAT(Sim().RegisterWrites(), ElementsAreArray(Writes{{0x35, c.code}}));
  }
}

TEST_F(SensorControlTest, NothingReachesTheDriverOnAClosedLink) {
  // With the link closed, InitSensor must report failure and none of the calls may put anything
  // into the control log.
  link_.Close();
  Sim().ClearLogs();
  EXPECT_FALSE(InitSensor(link_));
  ApplyResolutionMode(link_, kResolution640x480);
  ApplySpeed(link_, 1);
  WriteExposure(link_, 300);
  WriteGain(link_, 20);
  EXPECT_THAT(Sim().ControlLog(), IsEmpty());
}

}  // namespace
