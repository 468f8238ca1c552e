#include "camera/camera_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <thread>
#include <vector>

#include "camera/sensor_control.h"
#include "imaging/tables.h"
#include "tests/camera/acquisition/acquisition_fixture.h"

namespace {

using ::testing::Contains;
using vireo::sim::RegisterWrite;

constexpr char kGroupB[] = "Software\\Arvenza \\Vireo\\dshowB";
constexpr char kGroupC[] = "Software\\Arvenza \\Vireo\\dshowC";
constexpr char kGroupD[] = "Software\\Arvenza \\Vireo\\dshowD";

void StoreDword(LPCSTR keyName, LPCSTR name, DWORD value) {
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, keyName, 0, NULL, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

bool ReadDword(LPCSTR keyName, LPCSTR name, DWORD* value) {
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = sizeof(*value);
  const bool ok = RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<BYTE*>(value), &size) ==
                      ERROR_SUCCESS &&
                  type == REG_DWORD;
  RegCloseKey(key);
  return ok;
}

struct ProfileExpectation {
  ProfileCase module;
  BYTE aeAverage;
  WORD analogGain;            // from "AnalogGain" (30) or "Gain" (40)
  BOOL rgbBgrSwap;            // "BGR" is 0 in the registry; only the TWAIN module reads it
  bool requestStoresGains;    // SetWhiteBalance with the one-push request set
  bool timingFollowsSetters;  // speed and mains frequency reach the timing at once
};

bool SameGainTables(const CameraCore& core, BYTE r, BYTE g, BYTE b) {
  GainTables gains;
  BuildGainTables(r, g, b, &gains);
  return std::memcmp(&const_cast<CameraCore&>(core).Pipeline().Gains(), &gains, sizeof(gains)) == 0;
}

class CameraCoreTest : public AcquisitionTest,
                       public ::testing::WithParamInterface<ProfileExpectation> {};

INSTANTIATE_TEST_SUITE_P(Modules, CameraCoreTest,
                         ::testing::Values(ProfileExpectation{kFilterCase, 100, 30, 1, true, true},
                                           ProfileExpectation{kTwainCase, 80, 40, 0, false, false}),
                         [](const auto& info) { return std::string(info.param.module.name); });

TEST_P(CameraCoreTest, ConstructionLoadsTheActiveGroupThenBuildsTheTables) {
  StoreDword(kSettingsBaseKey, "ParaTeam", 2);
  StoreDword(kGroupC, "Gamma", 200);
  StoreDword(kGroupC, "Contrast", 0);
  StoreDword(kGroupC, "r", 80);
  StoreDword(kGroupC, "AnalogGain", 30);
  StoreDword(kGroupC, "Gain", 40);
  StoreDword(kGroupC, "BGR", 0);

  CameraCore& core = MakeCore(GetParam().module.profile, 4);
  const CameraSettings& settings = core.Settings();
  EXPECT_EQ(settings.ParaTeam.Load(), 2);
  EXPECT_EQ(settings.Gamma.Load(), 200);
  EXPECT_EQ(settings.AnalogGain.Load(), GetParam().analogGain);
  EXPECT_EQ(settings.RgbBgrSwap.Load(), GetParam().rgbBgrSwap);
  EXPECT_EQ(settings.ExposureTime.Load(), 300);  // not stored: the default
  EXPECT_EQ(core.Pipeline().Exposure().AEAverage.Load(), GetParam().aeAverage);

  // The tables come from the loaded group, not from the defaults.
  ToneTable tone;
  BuildToneTable(200, 0, &tone);
  EXPECT_EQ(std::memcmp(core.Pipeline().Tone().value, tone.value, sizeof(tone.value)), 0);
  GainTables gains;
  BuildGainTables(80, 64, 122, &gains);
  EXPECT_EQ(std::memcmp(&core.Pipeline().Gains(), &gains, sizeof(gains)), 0);
}

TEST_P(CameraCoreTest, DestructionClosesTheCameraThenSavesTheSettings) {
  CameraCore& core = MakeCore(GetParam().module.profile, 4);
  Start(core);
  core.Settings().Contrast = 77;
  core_.reset();

  EXPECT_EQ(Sim().OpenHandles(), 0);
  EXPECT_THAT(Sim().RegisterWrites(), Contains(RegisterWrite{0x07, 0x0000}));
  DWORD contrast = 0;
  ASSERT_TRUE(ReadDword(kSettingsBaseKey, "Contrast", &contrast));
  EXPECT_EQ(contrast, 77u);
}

TEST_P(CameraCoreTest, SensorWritesReachOnlyAnOpenCamera) {
  CameraCore& core = MakeCore(GetParam().module.profile, 1);
  auto writeExposure = [](DeviceLink& link) { WriteExposure(link, 222); };
  EXPECT_FALSE(core.WithOpenLink(writeExposure));

  // Automatic exposure on a closed camera: the stored values change, the
  // device hears nothing.
  core.Settings().AutoExposure = 1;
  std::vector<BYTE> raw(1024 * 768, 0);
  std::vector<BYTE> out(3 * 1024 * 768);
  core.Pipeline().ProcessFrame(raw.data(), out.data(), 1024, 768);
  EXPECT_NE(core.Settings().ExposureTime.Load(), 300);
  EXPECT_TRUE(Sim().ControlLog().empty());

  Start(core);
  EXPECT_TRUE(core.IsOpen());
  EXPECT_TRUE(core.WithOpenLink(writeExposure));
  EXPECT_EQ(Sim().Register(0x09), 222);

  // The law's writes go through the open link: gain first, then exposure.
  core.Pipeline().ProcessFrame(raw.data(), out.data(), 1024, 768);
  const std::vector<RegisterWrite> writes = Sim().RegisterWrites();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[1].address, 0x35);
  EXPECT_EQ(writes[2], (RegisterWrite{0x09, core.Settings().ExposureTime.Load()}));

  core.CloseCamera();
  EXPECT_FALSE(core.IsOpen());
  EXPECT_FALSE(core.WithOpenLink(writeExposure));
}

TEST_P(CameraCoreTest, SetParameterGroupLoadsAnotherGroupAndRebuildsItsTables) {
  StoreDword(kGroupC, "Gamma", 50);
  StoreDword(kGroupC, "b", 100);
  CameraCore& core = MakeCore(GetParam().module.profile, 1);
  core.Settings().Contrast = 5;  // an unsaved change

  core.SetParameterGroup(0);  // the active group: nothing happens
  EXPECT_EQ(core.Settings().Contrast.Load(), 5);

  core.SetParameterGroup(2);
  EXPECT_EQ(core.Settings().ParaTeam.Load(), 2);
  EXPECT_EQ(core.Settings().Gamma.Load(), 50);
  ToneTable tone;
  BuildToneTable(50, 5, &tone);  // group C stores no contrast: the current one stays
  EXPECT_EQ(std::memcmp(core.Pipeline().Tone().value, tone.value, sizeof(tone.value)), 0);
  GainTables gains;
  BuildGainTables(105, 64, 100, &gains);
  EXPECT_EQ(std::memcmp(&core.Pipeline().Gains(), &gains, sizeof(gains)), 0);
}

TEST_P(CameraCoreTest, WhiteBalanceRequestKeepsOrStoresTheGainsAsTheModuleDoes) {
  CameraCore& core = MakeCore(GetParam().module.profile, 1);
  core.SetWhiteBalance(0, 70, 60, 90);
  BOOL request = -1;
  BYTE r = 0, g = 0, b = 0;
  core.GetWhiteBalance(&request, &r, &g, &b);
  EXPECT_EQ(request, 0);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{70, 60, 90}));
  EXPECT_TRUE(SameGainTables(core, 70, 60, 90));

  core.SetWhiteBalance(1, 10, 20, 30);
  core.GetWhiteBalance(&request, &r, &g, &b);
  EXPECT_EQ(request, 1);
  const std::vector<int> expected =
      GetParam().requestStoresGains ? std::vector<int>{10, 20, 30} : std::vector<int>{70, 60, 90};
  EXPECT_EQ((std::vector<int>{r, g, b}), expected);
  EXPECT_TRUE(SameGainTables(core, expected[0], expected[1], expected[2]));
}

TEST_P(CameraCoreTest, SettersReachTheSensorOnlyWhileOpenAndTheTimingAsTheModuleDoes) {
  CameraCore& core = MakeCore(GetParam().module.profile, 1);
  // Closed: the values are stored, the device hears nothing.
  core.SetExposure(0, 90, 222, 30);
  core.SetSpeed(1);
  EXPECT_TRUE(Sim().ControlLog().empty());
  BOOL autoExposure = -1;
  BYTE target = 0;
  WORD rows = 0, gain = 0;
  core.GetExposure(&autoExposure, &target, &rows, &gain);
  EXPECT_EQ(autoExposure, 0);
  EXPECT_EQ(target, 90);
  EXPECT_EQ(rows, 222);
  EXPECT_EQ(gain, 30);
  EXPECT_EQ(core.GetSpeed(), 1);
  core.SetSpeed(0);

  // The mains frequency reaches the timing at once only in the filter,
  // whether or not the camera is open.
  EXPECT_EQ(core.GetRowTime(), 0u);
  core.SetPowerFrequency(0);
  EXPECT_EQ(core.GetPowerFrequency(), 0);
  EXPECT_EQ(core.Pipeline().Exposure().FlickerStep.Load(),
            GetParam().timingFollowsSetters ? 97 : 0);
  core.SetPowerFrequency(1);

  Start(core);  // 1024 × 768 at normal speed: 85 µs rows, 116-row flicker step
  EXPECT_EQ(core.GetRowTime(), 85u);
  core.SetExposure(0, 90, 400, 12);
  EXPECT_EQ(Sim().RegisterWrites(),
            (std::vector<RegisterWrite>{{0x09, 400}, {0x35, GainCode(12)}}));
  Sim().ClearLogs();
  core.SetExposure(1, 90, 500, 13);  // automatic exposure on: nothing written
  EXPECT_TRUE(Sim().RegisterWrites().empty());

  core.SetSpeed(1);
  EXPECT_EQ(Sim().RegisterWrites(), (std::vector<RegisterWrite>{{0x0A, 0x8000}, {0x05, 0x0150}}));
  EXPECT_EQ(core.GetRowTime(), GetParam().timingFollowsSetters ? 42u : 85u);

  // The next start brings every module's timing up to date.
  core.CloseCamera();
  Start(core);
  EXPECT_EQ(core.GetRowTime(), 42u);
}

TEST_P(CameraCoreTest, StopCaptureFreesAConsumerWaitingForAStalledCameraWithoutAFailure) {
  for (DWORD processors : {1u, 4u}) {
    SCOPED_TRACE(processors);
    // Streaming is never started: the reads wait for data that never comes,
    // on the consuming thread itself with one processor.
    CameraCore& core = MakeCore(GetParam().module.profile, processors);
    ASSERT_NE(core.OpenCamera(), nullptr);
    ResetEvent(Wake());
    std::vector<BYTE> out = OutputFor(core);
    int result = 9;
    std::thread consumer([&] {
      do {
        result = core.GrabFrame(out.data(), 1024, 768, Wake());
      } while (result == 0 && WaitForSingleObject(Wake(), 0) != WAIT_OBJECT_0);
    });
    ASSERT_TRUE(WaitUntil([] { return Sim().PendingReads() == 4; }));

    // As the filter stops: the capture is stopped, then the thread is told.
    core.StopCapture();
    SetEvent(Wake());
    RunToEnd("the waiting GrabFrame", [&] { consumer.join(); });
    EXPECT_EQ(result, 0);  // no frame, and no device failure either
    EXPECT_EQ(Sim().PendingReads(), 0);
    EXPECT_EQ(core.GrabFrame(out.data(), 1024, 768, Wake()), 0);
    core.CloseCamera();
    EXPECT_EQ(Sim().OpenHandles(), 0);

    // The next capture reads again.
    Start(core);
    ResetEvent(Wake());
    EXPECT_EQ(GrabNext(core, out, Wake()), 1);
    core.CloseCamera();
  }
}

TEST_P(CameraCoreTest, HeldSizeOutlastsGroupLoadsWhichSaveAndReportTheirOwnSize) {
  StoreDword(kGroupB, "eVireoSize", kResolution640x480);
  CameraCore& core = MakeCore(GetParam().module.profile, 4, kResolution1024x768);
  ASSERT_TRUE(core.HoldVideoSize(kResolution1024x768));
  EXPECT_FALSE(core.HoldVideoSize(3));
  EXPECT_FALSE(core.SetVideoSize(-1));
  EXPECT_EQ(core.HeldVideoSize(), kResolution1024x768);

  core.SetParameterGroup(1);
  EXPECT_EQ(core.GetVideoSize(), kResolution640x480);  // the user's choice
  EXPECT_EQ(core.VideoSizeInUse(), kResolution1024x768);
  Start(core);
  EXPECT_EQ(core.CaptureWidth(), 1024);
  // Saving stores the group's own size, not the one in use.
  core.SaveSettings();
  DWORD stored = 0;
  ASSERT_TRUE(ReadDword(kGroupB, "eVireoSize", &stored));
  EXPECT_EQ(stored, static_cast<DWORD>(kResolution640x480));
  core.CloseCamera();

  // Still held: the next capture keeps the held size.
  Start(core);
  EXPECT_EQ(core.CaptureWidth(), 1024);
  core.CloseCamera();
  core.ReleaseVideoSize();
  EXPECT_EQ(core.VideoSizeInUse(), kResolution640x480);
  Start(core);
  EXPECT_EQ(core.CaptureWidth(), 640);
  EXPECT_EQ(core.VideoSizeInUse(), kResolution640x480);
}

TEST_P(CameraCoreTest, GroupIndexAboveThreeIsLimitedToGroupDAsWhenLoaded) {
  StoreDword(kGroupD, "Gamma", 60);
  CameraCore& core = MakeCore(GetParam().module.profile, 1);
  core.SetParameterGroup(255);
  EXPECT_EQ(core.GetParameterGroup(), 3);
  EXPECT_EQ(core.GetGamma(), 60);

  core.SetGamma(70);
  core.SaveSettings();
  DWORD stored = 0;
  ASSERT_TRUE(ReadDword(kSettingsBaseKey, "ParaTeam", &stored));
  EXPECT_EQ(stored, 3u);
  ASSERT_TRUE(ReadDword(kGroupD, "Gamma", &stored));
  EXPECT_EQ(stored, 70u);

  // Saving into another group makes it the active one without loading it.
  core.SaveParameterGroup(200);
  EXPECT_EQ(core.GetParameterGroup(), 3);
  core.SaveParameterGroup(1);
  EXPECT_EQ(core.GetParameterGroup(), 1);
  EXPECT_EQ(core.GetGamma(), 70);
  ASSERT_TRUE(ReadDword(kGroupB, "Gamma", &stored));
  EXPECT_EQ(stored, 70u);
  core_.reset();
  CameraCore& next = MakeCore(GetParam().module.profile, 1);
  EXPECT_EQ(next.GetParameterGroup(), 1);
  EXPECT_EQ(next.GetGamma(), 70);
}

TEST_P(CameraCoreTest, DefaultsReplaceTheGroupsValuesButKeepGroupAndHeldSize) {
  StoreDword(kSettingsBaseKey, "ParaTeam", 2);
  CameraCore& core = MakeCore(GetParam().module.profile, 1, kResolution2048x1536);
  core.HoldVideoSize(kResolution2048x1536);
  core.SetGamma(40);
  core.SetContrast(90);
  core.SetWhiteBalance(0, 1, 2, 3);
  core.SetHFlip(0);
  core.SetRgbBgrSwap(0);
  core.SetSpeed(1);
  Start(core);

  core.SetDefaults();
  const CameraSettings defaults;
  EXPECT_EQ(core.GetGamma(), defaults.Gamma.Load());
  EXPECT_EQ(core.GetContrast(), defaults.Contrast.Load());
  EXPECT_EQ(core.GetHFlip(), defaults.HFlip.Load());
  EXPECT_EQ(core.GetSpeed(), 0);
  EXPECT_TRUE(SameGainTables(core, defaults.r, defaults.g, defaults.b));
  ToneTable tone;
  BuildToneTable(defaults.Gamma, defaults.Contrast, &tone);
  EXPECT_EQ(std::memcmp(core.Pipeline().Tone().value, tone.value, sizeof(tone.value)), 0);
  EXPECT_EQ(core.GetParameterGroup(), 2);
  EXPECT_EQ(core.GetRgbBgrSwap(), 0);
  EXPECT_EQ(core.GetVideoSize(), kResolution2048x1536);  // held by a connection
  // The open camera is back at normal speed.
  EXPECT_THAT(Sim().RegisterWrites(), Contains(RegisterWrite{0x0A, 0x8001}));
}

// What the camera library needs beyond the two modules: a region of the
// full frame as a fourth size, and exposures longer than 65,535 rows.
ModuleProfile LibraryProfile() {
  ModuleProfile profile = kFilterModuleProfile;
  profile.offersRegion = true;
  profile.longExposure = true;
  return profile;
}

using vireo::camera::kResolutionRegion;
using vireo::camera::SensorWindow;

TEST_F(AcquisitionTest, RegionIsCapturedInItsOwnSizeFromItsWindowWhereTheModuleOffersIt) {
  CameraCore& filter = MakeCore(kFilterModuleProfile, 4);
  EXPECT_FALSE(filter.SetVideoSize(kResolutionRegion));
  EXPECT_FALSE(filter.HoldVideoSize(kResolutionRegion));

  CameraCore& core = MakeCore(LibraryProfile(), 4);
  // Kept inside the frame, on even photosites, in whole colour cells.
  core.SetRegion({101, 51, 330, 250});
  EXPECT_EQ(core.GetRegion(), (SensorWindow{100, 50, 328, 248}));
  core.SetRegion({2000, 1500, 10, 5000});
  EXPECT_EQ(core.GetRegion(), (SensorWindow{1984, 0, 64, 1536}));
  core.SetRegion({100, 50, 328, 248});
  ASSERT_TRUE(core.SetVideoSize(kResolutionRegion));
  EXPECT_EQ(core.WidthOf(kResolutionRegion), 328);
  EXPECT_EQ(core.HeightOf(kResolutionRegion), 248);

  ASSERT_NE(core.OpenCamera(), nullptr);
  EXPECT_THAT(
      (std::vector<RegisterWrite>{
          {0x01, 0x15 + 50}, {0x02, 0x21 + 100}, {0x03, 247}, {0x04, 327}, {0x22, 0}, {0x23, 0}}),
      ::testing::IsSubsetOf(Sim().RegisterWrites()));
  EXPECT_EQ(Sim().OutputWidth(), 328);
  EXPECT_EQ(Sim().OutputHeight(), 248);
  EXPECT_EQ(core.CaptureWidth(), 328);
  EXPECT_EQ(core.CaptureHeight(), 248);
  // Exposure timing of the nearest size (640 wide rows or narrower).
  EXPECT_EQ(core.GetRowTime(), 82u);
  ASSERT_TRUE(core.StartStreaming());
  std::vector<BYTE> out = OutputFor(core);
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(GrabNext(core, out, Wake()), 1);
  core.CloseCamera();
}

TEST_F(AcquisitionTest, LongExposureSetsTheHighRegisterWhereTheModuleAsksForIt) {
  CameraCore& core = MakeCore(LibraryProfile(), 1);
  Start(core);
  core.SetExposureRows(70000);
  EXPECT_EQ(Sim().RegisterWrites(), (std::vector<RegisterWrite>{{0x08, 1}, {0x09, 70000 - 65536}}));
  EXPECT_EQ(core.GetExposureRows(), 70000u);
  EXPECT_EQ(core.Settings().ExposureTime.Load(), 65535);
  EXPECT_EQ(core.FramePeriodMs(), vireo::camera::FramePeriodMs(1024, 768, 0, 70000));

  // A capture start writes it again; a short exposure clears the high word.
  core.CloseCamera();
  ASSERT_NE(core.OpenCamera(), nullptr);
  EXPECT_EQ(Sim().Register(0x08), 1);
  EXPECT_EQ(Sim().Register(0x09), 70000 - 65536);
  Sim().ClearLogs();
  core.SetExposure(0, 100, 300, 20);
  EXPECT_EQ(Sim().RegisterWrites(),
            (std::vector<RegisterWrite>{{0x08, 0}, {0x09, 300}, {0x35, GainCode(20)}}));
  EXPECT_EQ(core.GetExposureRows(), 300u);
  core.CloseCamera();

  // The modules write register 9 alone and stay within 16 bits.
  CameraCore& filter = MakeCore(kFilterModuleProfile, 1);
  Start(filter);
  filter.SetExposureRows(70000);
  EXPECT_EQ(Sim().RegisterWrites(), (std::vector<RegisterWrite>{{0x09, 65535}}));
  EXPECT_EQ(filter.GetExposureRows(), 65535u);
}

}  // namespace
