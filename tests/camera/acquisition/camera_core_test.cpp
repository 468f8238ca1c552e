#include "camera/camera_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "camera/sensor_control.h"
#include "imaging/tables.h"
#include "tests/camera/acquisition/acquisition_fixture.h"

namespace {

using ::testing::Contains;
using vireo::sim::RegisterWrite;

constexpr char kGroupC[] = "Software\\Arvenza \\Vireo\\dshowC";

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
  WORD analogGain;  // from "AnalogGain" (30) or "Gain" (40)
  BOOL rgbBgrSwap;  // "BGR" is 0 in the registry; only the TWAIN module reads it
};

class CameraCoreTest : public AcquisitionTest,
                       public ::testing::WithParamInterface<ProfileExpectation> {};

INSTANTIATE_TEST_SUITE_P(Modules, CameraCoreTest,
                         ::testing::Values(ProfileExpectation{kFilterCase, 100, 30, 1},
                                           ProfileExpectation{kTwainCase, 80, 40, 0}),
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

}  // namespace
