// ARVCAMSDK.dll as a program uses it: loaded through the platform loader,
// every function imported by ordinal, driven against the simulated camera.
#include <arvcamsdk.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "image_decode.h"
#include "vireo/testing/platform_testing.h"
#include "vireo/testing/sim_camera.h"
#include "vireo/testing/user_testing.h"

namespace {

namespace fs = std::filesystem;
using vireo::sim::SimCamera;

// Every ordinal a program imports, and the ordinals nobody uses.
constexpr WORD kUsedOrdinals[] = {1,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                  20, 21, 22, 24, 25, 28, 29, 30, 33, 35, 36, 37, 38, 39, 40, 41,
                                  42, 44, 45, 46, 47, 49, 50, 51, 52, 53, 55, 56, 58, 59};
// Between them the two lists name each ordinal from 1 to 61 exactly once.
// EveryExportResolvesByOrdinal expects every entry here to resolve to nothing, so an export placed
// at one of these ordinals must move into kUsedOrdinals.
constexpr WORD kUnusedOrdinals[] = {2, 3, 4, 23, 26, 27, 31, 32, 34, 43, 48, 54, 57, 60, 61};

// Frames the library reported through its callback.
struct FrameCounter {
  // Guards frames and lastSize, which Callback writes and LastSize and WaitForMore read.
  std::mutex mutex;
  std::condition_variable arrived;
  // Counts every callback since construction and is never reset, so waits are always relative to
  // the count at the time of the call.
  DWORD frames = 0;
  DWORD lastSize = 0;

  // The context is the last argument given to CameraInit, always &frames_ in these tests. The
  // frame number is ignored. The size is compared in the tests against MAKELONG(width, height).
  static int WINAPI Callback(DWORD number, DWORD size, LPVOID context) {
    auto* self = static_cast<FrameCounter*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    ++self->frames;
    self->lastSize = size;
    self->arrived.notify_all();
    return 1;
  }
  DWORD LastSize() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastSize;
  }
  // Waits until `count` more frames came; false if they do not come within
  // a generous bound (a stalled library, not a speed requirement).
  bool WaitForMore(DWORD count) {
    std::unique_lock<std::mutex> lock(mutex);
    // The target is taken under the lock at call time, so frames that arrived before the call do
    // not count. For example, with frames at 5 and count 3, the wait lasts until frames reaches 8.
    const DWORD target = frames + count;
    // The predicate also covers spurious wakeups. On timeout, wait_for returns the predicate's
    // value, which is false here.
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return frames >= target; });
  }
};

class CamSdkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One load serves the whole suite through the static module_. VIREO_CAMSDK_PATH comes from the
    // build.
    module_ = LoadLibraryA(VIREO_CAMSDK_PATH);
    ASSERT_NE(module_, nullptr);
  }
  static void TearDownTestSuite() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
  }

  void SetUp() override {
    // A failed load in SetUpTestSuite leaves module_ null, so each test stops here instead of
    // importing from a null module.
    ASSERT_NE(module_, nullptr);
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
    // Each test gets its own folder, named after the test, so snapshot names such as P1231235959
    // from different tests never meet.
    dir_ = fs::path(vireo::testing::PlatformRoot()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Runs whether or not the test initialised the camera. CallsWithoutACameraAreHarmless shows
    // that Stop and Uninit are accepted with no camera present.
    Call(kOrdCameraStop);
    Call(kOrdCameraUninit);
    Sim().Reset();
  }

  static SimCamera& Sim() { return SimCamera::Default(); }

  template <typename Fn>
  static Fn Import(WORD ordinal) {
    // The double cast turns the FARPROC into the wanted function type. The result is not checked,
    // so only ordinals from kUsedOrdinals are passed.
    return reinterpret_cast<Fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal))));
  }
  static int Call(WORD ordinal) { return Import<PFN_CameraCall>(ordinal)(); }
  static int SetInt(WORD ordinal, int value) { return Import<PFN_CameraSetInt>(ordinal)(value); }
  static int GetInt(WORD ordinal) {
    // A getter that writes nothing leaves -7, which matches none of the expected values.
    int value = -7;
    Import<PFN_CameraGetInt>(ordinal)(&value);
    return value;
  }
  static int GetByte(WORD ordinal) {
    // On little-endian Windows the BYTE pointer addresses the low byte. A getter that writes more
    // than one byte disturbs the 0xAA pattern above it, and the EXPECT below catches that.
    DWORD value = 0xAAAAAA00;  // a wider variable: only the low byte changes
    Import<PFN_CameraGetByte>(ordinal)(reinterpret_cast<BYTE*>(&value));
    EXPECT_EQ(value & 0xFFFFFF00u, 0xAAAAAA00u);
    return static_cast<int>(value & 0xFF);
  }

  int Init(int mode) {
    // The third argument is the video window (FramesAreDrawnIntoTheVideoWindow passes one there).
    // The fifth is the notification window (the unplug test passes one there). &frames_ becomes
    // the callback context.
    return Import<PFN_CameraInit>(kOrdCameraInit)(&FrameCounter::Callback, mode, NULL, 1, NULL,
                                                  &frames_);
  }
  int Snap(const std::string& base, BYTE mask, int mode) {
    // The mask picks the file types, where 0x0F writes .jpg, .bmp, .png and .raw. The mode picks
    // the picture size, as it does for Init.
    return Import<PFN_CameraSnap>(kOrdCameraSnap)(base.c_str(), mask, 90, mode);
  }
  // The result carries no extension, because the library appends one per type.
  std::string Base(const char* name) const { return (dir_ / name).string(); }

  static HMODULE module_;
  FrameCounter frames_;
  fs::path dir_;
};

HMODULE CamSdkTest::module_ = nullptr;

TEST_F(CamSdkTest, EveryExportResolvesByOrdinal) {
  for (WORD ordinal : kUsedOrdinals) {
    SCOPED_TRACE(ordinal);
    EXPECT_NE(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr);
  }
  for (WORD ordinal : kUnusedOrdinals) {
    SCOPED_TRACE(ordinal);
    EXPECT_EQ(GetProcAddress(module_, MAKEINTRESOURCEA(ordinal)), nullptr);
  }
  // Named exports are the same functions as their ordinals.
  EXPECT_EQ(GetProcAddress(module_, "CameraSnap"), GetProcAddress(module_, MAKEINTRESOURCEA(1)));
  EXPECT_EQ(GetProcAddress(module_, "CameraUninit"), GetProcAddress(module_, MAKEINTRESOURCEA(59)));
  // A second load is the same module.
  HMODULE again = LoadLibraryA("ARVCAMSDK.dll");
  EXPECT_EQ(again, module_);
  if (again != nullptr) FreeLibrary(again);
}

TEST_F(CamSdkTest, PlaysAndSnapsEveryTypeInPreviewAndOtherSizes) {
  BYTE count = 0, preview = 0xFF, capture = 0xFF;
  // One camera is expected, and both reported mode values must be 2 or less.
  ASSERT_EQ(Import<PFN_CameraEnum>(kOrdCameraEnum)(&count, &preview, &capture), 1);
  EXPECT_EQ(count, 1);
  EXPECT_LE(preview, 2);
  EXPECT_LE(capture, 2);

  // Across these tests, mode 2 gives 640x480, mode 1 gives 1024x768, mode 0 gives a 2048-wide
  // picture, and mode 3 gives the region set with CameraSetROI.
  ASSERT_EQ(Init(2), 1);
  int w = 0, h = 0;
  ASSERT_EQ(Import<PFN_CameraGetImageSize>(kOrdCameraGetImageSize)(&w, &h), 1);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  ASSERT_TRUE(frames_.WaitForMore(3));
  // MAKELONG puts the width in the low word and the height in the high word, so 640x480 is
  // 0x01E00280.
  EXPECT_EQ(frames_.LastSize(), static_cast<DWORD>(MAKELONG(640, 480)));

  // Preview size: the running stream's next frame.
  ASSERT_EQ(Snap(Base("P0315142530"), 0x0F, 2), 1);
  const struct {
    const char* extension;
    vireo::testing::DecodedImage (*decode)(const std::string&);
  } decoders[] = {{".jpg", &vireo::testing::DecodeJpegFile},
                  {".bmp", &vireo::testing::DecodeBmpFile},
                  {".png", &vireo::testing::DecodePngFile}};
  for (const auto& d : decoders) {
    SCOPED_TRACE(d.extension);
    // The single Snap call with mask 0x0F wrote every one of these types under the same base.
    const auto image = d.decode(Base("P0315142530") + d.extension);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    // The scene, not a blank frame: bright and dark parts.
    int lo = 255, hi = 0;
    for (std::uint8_t v : image.rgb) {
      lo = std::min<int>(lo, v);
      hi = std::max<int>(hi, v);
    }
    // A spread of more than 100 between the darkest and brightest channel value rules out a blank
    // or flat frame.
    EXPECT_GT(hi - lo, 100);
  }
  // The raw file holds one byte per pixel: 640 * 480 = 307200 bytes.
  EXPECT_EQ(fs::file_size(Base("P0315142530") + ".raw"), 640u * 480u);

  // Another size: the library switches for the still and back to the preview.
  ASSERT_EQ(Snap(Base("P0315142531"), ARVCAM_FILE_PNG | ARVCAM_FILE_RAW, 1), 1);
  const auto large = vireo::testing::DecodePngFile(Base("P0315142531") + ".png");
  EXPECT_EQ(large.width, 1024);
  EXPECT_EQ(large.height, 768);
  // At one byte per pixel, 1024 * 768 = 786432 bytes.
  EXPECT_EQ(fs::file_size(Base("P0315142531") + ".raw"), 1024u * 768u);
  // Waits for two frames after the still, so the size check reads a frame from the resumed
  // preview.
  ASSERT_TRUE(frames_.WaitForMore(2));
  EXPECT_EQ(frames_.LastSize(), static_cast<DWORD>(MAKELONG(640, 480)));
  EXPECT_EQ(Sim().OutputWidth(), 640);
}

TEST_F(CamSdkTest, TwoSnapsWithOneNameKeepBothFiles) {
  ASSERT_EQ(Init(2), 1);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  ASSERT_EQ(Snap(Base("P1231235959"), ARVCAM_FILE_JPG, 2), 1);
  ASSERT_EQ(Snap(Base("P1231235959"), ARVCAM_FILE_JPG, 2), 1);
  EXPECT_TRUE(vireo::testing::DecodeJpegFile(Base("P1231235959") + ".jpg").ok());
  // The second snapshot with the same base is written with a _1 suffix rather than replacing the
  // first.
  EXPECT_TRUE(vireo::testing::DecodeJpegFile(Base("P1231235959") + "_1.jpg").ok());
}

TEST_F(CamSdkTest, SettingsReadBackBeforeAndAfterInit) {
  struct Case {
    const char* name;
    WORD set, get;
    int value, expected;
    bool byteGetter;
  };
  // Order matters: the last case turns AE off, and the gain and exposure checks after the loop
  // depend on that. The clamped case shows the AE target tops out at 200.
  const Case cases[] = {
      {"AE target", kOrdCameraSetAETarget, kOrdCameraGetAETarget, 150, 150, true},
      {"AE target clamped", kOrdCameraSetAETarget, kOrdCameraGetAETarget, 250, 200, true},
      {"gamma", kOrdCameraSetGamma, kOrdCameraGetGamma, 45, 45, true},
      {"contrast", kOrdCameraSetContrast, kOrdCameraGetContrast, 128, 128, true},
      {"contrast top", kOrdCameraSetContrast, kOrdCameraGetContrast, 255, 255, true},
      {"enhancement level", kOrdCameraSetEnhancementLevel, kOrdCameraGetEnhancementLevel, 77, 77,
       true},
      {"enhancement", kOrdCameraSetEnhancement, kOrdCameraGetEnhancement, 0, 0, false},
      {"speed", kOrdCameraSetSpeed, kOrdCameraGetSpeed, 1, 1, false},
      {"light 60 Hz", kOrdCameraSetLightFrequency, kOrdCameraGetLightFrequency, 1, 1, false},
      {"light 50 Hz", kOrdCameraSetLightFrequency, kOrdCameraGetLightFrequency, 0, 0, false},
      {"mono", kOrdCameraSetMono, kOrdCameraGetMono, 1, 1, false},
      {"B2RGB Laroche", kOrdCameraSetB2RGBMode, kOrdCameraGetB2RGBMode, 2, 2, false},
      {"AE", kOrdCameraSetAE, kOrdCameraGetAE, 0, 0, false},
  };
  // Every setting is checked twice: held by the library before Init, and applied to a playing
  // camera.
  for (bool initialised : {false, true}) {
    if (initialised) {
      ASSERT_EQ(Init(2), 1);
      ASSERT_EQ(Call(kOrdCameraPlay), 1);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (initialised ? " playing" : " before init"));
      EXPECT_EQ(SetInt(c.set, c.value), 1);
      // byteGetter marks getters that write a single byte; these go through GetByte's overwrite
      // check.
      EXPECT_EQ(c.byteGetter ? GetByte(c.get) : GetInt(c.get), c.expected);
    }
    // With AE off, gain and exposure are the user's.
    EXPECT_EQ(SetInt(kOrdCameraSetGain, 33), 1);
    // The gain getter writes a WORD.
    WORD gain = 0;
    Import<PFN_CameraGetWord>(kOrdCameraGetGain)(&gain);
    EXPECT_EQ(gain, 33);
    EXPECT_EQ(SetInt(kOrdCameraSetExposureTime, 1234), 1);
    DWORD rows = 0, maxRows = 0, rowTime = 0;
    Import<PFN_CameraGetDword>(kOrdCameraGetExposureTime)(&rows);
    Import<PFN_CameraGetDword>(kOrdCameraGetMaxExposureTime)(&maxRows);
    Import<PFN_CameraGetDword>(kOrdCameraGetRowTime)(&rowTime);
    EXPECT_EQ(rows, 1234u);
    // The maximum exposure must admit the value just set, and the row time must be nonzero.
    EXPECT_GE(maxRows, 1234u);
    EXPECT_GT(rowTime, 0u);
    EXPECT_EQ(Import<PFN_CameraSetWBGain>(kOrdCameraSetWBGain)(70, 64, 90), 1);
    BYTE r = 0, g = 0, b = 0;
    Import<PFN_CameraGetWBGain>(kOrdCameraGetWBGain)(&r, &g, &b);
    EXPECT_EQ(r, 70);
    EXPECT_EQ(g, 64);
    EXPECT_EQ(b, 90);
    // Each axis is flipped on, read back and turned off again, so the second pass starts
    // unflipped.
    for (int axis : {0, 1}) {
      EXPECT_EQ(Import<PFN_CameraSetFlip>(kOrdCameraSetFlip)(axis, 1), 1);
      BYTE flag = 0;
      Import<PFN_CameraGetFlip>(kOrdCameraGetFlip)(axis, &flag);
      EXPECT_EQ(flag, 1);
      Import<PFN_CameraSetFlip>(kOrdCameraSetFlip)(axis, 0);
    }
  }
  // The running camera got the manual values.
  EXPECT_EQ(Sim().Register(0x09), 1234);
}

TEST_F(CamSdkTest, RegionOfInterestIsModeThree) {
  // The last two arguments come back as the image size once Init(3) selects the region.
  ASSERT_EQ(Import<PFN_CameraSetROI>(kOrdCameraSetROI)(320, 240, 800, 600), 1);
  ASSERT_EQ(Init(3), 1);
  int w = 0, h = 0;
  ASSERT_EQ(Import<PFN_CameraGetImageSize>(kOrdCameraGetImageSize)(&w, &h), 1);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  ASSERT_TRUE(frames_.WaitForMore(2));
  EXPECT_EQ(frames_.LastSize(), static_cast<DWORD>(MAKELONG(800, 600)));
  ASSERT_EQ(Snap(Base("roi"), ARVCAM_FILE_PNG, 3), 1);
  const auto image = vireo::testing::DecodePngFile(Base("roi") + ".png");
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 600);
  // A full-size still from the region's preview, then back to the region.
  ASSERT_EQ(Snap(Base("full"), ARVCAM_FILE_BMP, 0), 1);
  // The full-size still is 2048 wide. The wait below confirms that the preview returns to 800x600
  // afterwards.
  EXPECT_EQ(vireo::testing::DecodeBmpFile(Base("full") + ".bmp").width, 2048);
  ASSERT_TRUE(frames_.WaitForMore(1));
  EXPECT_EQ(frames_.LastSize(), static_cast<DWORD>(MAKELONG(800, 600)));
}

TEST_F(CamSdkTest, ExposuresLongerThanSixteenBitsReachTheSensor) {
  DWORD longest = 0;
  Import<PFN_CameraGetDword>(kOrdCameraGetMaxExposureTime)(&longest);
  // The maximum must exceed 0xFFFF for 70000 to be a valid setting.
  ASSERT_GT(longest, 0xFFFFu);
  ASSERT_EQ(Init(2), 1);
  ASSERT_EQ(SetInt(kOrdCameraSetAE, 0), 1);
  ASSERT_EQ(SetInt(kOrdCameraSetExposureTime, 70000), 1);
  DWORD rows = 0;
  Import<PFN_CameraGetDword>(kOrdCameraGetExposureTime)(&rows);
  EXPECT_EQ(rows, 70000u);
  // 70000 is 0x11170, so register 0x08 must hold 1 and register 0x09 must hold 0x1170 (4464).
  EXPECT_EQ(Sim().Register(0x08), 70000 >> 16);
  EXPECT_EQ(Sim().Register(0x09), 70000 & 0xFFFF);
  // Changing the gain keeps the long exposure.
  ASSERT_EQ(SetInt(kOrdCameraSetGain, 12), 1);
  // A gain change must not cut the exposure back to its low 16 bits.
  Import<PFN_CameraGetDword>(kOrdCameraGetExposureTime)(&rows);
  EXPECT_EQ(rows, 70000u);
}

TEST_F(CamSdkTest, RawToRgbModesChangeThePictureNotItsContent) {
  // The same still scene through each mode: all decode to the scene, and the
  // edge-aware modes give pictures of their own.
  ASSERT_EQ(Init(2), 1);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  std::vector<vireo::testing::DecodedImage> images;
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(SetInt(kOrdCameraSetB2RGBMode, mode), 1);
    EXPECT_EQ(GetInt(kOrdCameraGetB2RGBMode), mode);
    // Waits two frames after the mode change, so the still is not taken before frames in the new
    // mode arrive.
    ASSERT_TRUE(frames_.WaitForMore(2));
    const std::string base = Base("mode") + std::to_string(mode);
    ASSERT_EQ(Snap(base, ARVCAM_FILE_PNG, 2), 1);
    images.push_back(vireo::testing::DecodePngFile(base + ".png"));
    ASSERT_TRUE(images.back().ok());
  }
  // Mode 3 is rejected with 0.
  EXPECT_EQ(SetInt(kOrdCameraSetB2RGBMode, 3), 0);
  auto meanDifference = [](const vireo::testing::DecodedImage& a,
                           const vireo::testing::DecodedImage& b) {
    double sum = 0;
    // The byte difference is promoted to int, so abs sees negatives. Both images are 640x480, so
    // the sizes match.
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
    return sum / a.rgb.size();
  };
  // Different, but the same scene (small mean difference, edges only).
  for (int other : {1, 2}) {
    SCOPED_TRACE(other);
    // Above 0.05 means the mode changed the picture. Below 12 means it is still the same scene.
    const double d = meanDifference(images[0], images[other]);
    EXPECT_GT(d, 0.05);
    EXPECT_LT(d, 12.0);
  }
}

TEST_F(CamSdkTest, GroupsLiveUnderTheLibrarysOwnKey) {
  // The library's value 1 (60 Hz) is stored as HZ 0 in its registry key, as the check below shows.
  ASSERT_EQ(SetInt(kOrdCameraSetLightFrequency, 1), 1);  // 60 Hz
  ASSERT_EQ(SetInt(kOrdCameraSaveParamGroup, 1), 1);
  HKEY key = NULL;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Arvenza \\Vireo\\ARVCAMSDKB", 0, KEY_READ, &key),
      ERROR_SUCCESS);
  // hz starts at 7, so a value that is never written stays detectable. size is both input and
  // output for RegQueryValueExA.
  DWORD hz = 7, size = sizeof hz, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "HZ", NULL, &type, reinterpret_cast<BYTE*>(&hz), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(hz, 0u);  // the camera core's 60 Hz
  RegCloseKey(key);
  // The capture filter's settings are not touched.
  EXPECT_NE(
      RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Arvenza \\Vireo\\dshowB", 0, KEY_READ, &key),
      ERROR_SUCCESS);
}

TEST_F(CamSdkTest, GainSetWhileAutoExposureRunsDoesNotReplaceIt) {
  ASSERT_EQ(SetInt(kOrdCameraSetAE, 0), 1);
  ASSERT_EQ(SetInt(kOrdCameraSetGain, 10), 1);
  // While AE runs, the gain set below is ignored and the gain read back stays at the earlier
  // manual value of 10.
  ASSERT_EQ(SetInt(kOrdCameraSetAE, 1), 1);
  // A disabled slider re-applying a stale position.
  ASSERT_EQ(SetInt(kOrdCameraSetGain, 40), 1);
  WORD gain = 0;
  Import<PFN_CameraGetWord>(kOrdCameraGetGain)(&gain);
  EXPECT_EQ(gain, 10);
  // Turning AE off keeps what it had.
  ASSERT_EQ(SetInt(kOrdCameraSetAE, 0), 1);
  Import<PFN_CameraGetWord>(kOrdCameraGetGain)(&gain);
  EXPECT_EQ(gain, 10);
}

TEST_F(CamSdkTest, ParameterGroupsSaveLoadAndDefault) {
  ASSERT_EQ(SetInt(kOrdCameraSetGamma, 80), 1);
  ASSERT_EQ(SetInt(kOrdCameraSetLightFrequency, 0), 1);
  // Group 0 holds gamma 80 at 50 Hz, and group 2 holds gamma 55 at 60 Hz. Saving makes group 2 the
  // active group.
  ASSERT_EQ(SetInt(kOrdCameraSaveParamGroup, 0), 1);
  ASSERT_EQ(SetInt(kOrdCameraSetGamma, 55), 1);
  ASSERT_EQ(SetInt(kOrdCameraSetLightFrequency, 1), 1);
  ASSERT_EQ(SetInt(kOrdCameraSaveParamGroup, 2), 1);
  EXPECT_EQ(GetByte(kOrdCameraGetParamGroup), 2);

  // Defaults are gamma 100 and light frequency 0.
  ASSERT_EQ(Call(kOrdCameraSetDefault), 1);
  EXPECT_EQ(GetByte(kOrdCameraGetGamma), 100);
  EXPECT_EQ(GetInt(kOrdCameraGetLightFrequency), 0);

  // Loading the active group again brings back what was saved.
  ASSERT_EQ(SetInt(kOrdCameraLoadParamGroup, 2), 1);
  EXPECT_EQ(GetByte(kOrdCameraGetGamma), 55);
  EXPECT_EQ(GetInt(kOrdCameraGetLightFrequency), 1);
  // Another group has its own values.
  ASSERT_EQ(SetInt(kOrdCameraLoadParamGroup, 0), 1);
  EXPECT_EQ(GetByte(kOrdCameraGetParamGroup), 0);
  EXPECT_EQ(GetByte(kOrdCameraGetGamma), 80);
  EXPECT_EQ(GetInt(kOrdCameraGetLightFrequency), 0);  // A was saved at 50 Hz
  // Group 4 is rejected with 0.
  EXPECT_EQ(SetInt(kOrdCameraLoadParamGroup, 4), 0);
}

TEST_F(CamSdkTest, OnePushWhiteBalanceIsFinalOnReturn) {
  ASSERT_EQ(Import<PFN_CameraSetWBGain>(kOrdCameraSetWBGain)(150, 64, 30), 1);
  // One-push white balance needs a running stream and returns 0 without one.
  EXPECT_EQ(SetInt(kOrdCameraOnePushWB, 1), 0);  // nothing runs to measure
  ASSERT_EQ(Init(2), 1);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  ASSERT_EQ(SetInt(kOrdCameraOnePushWB, 1), 1);
  BYTE r = 0, g = 0, b = 0;
  Import<PFN_CameraGetWBGain>(kOrdCameraGetWBGain)(&r, &g, &b);
  // The absurd gains were replaced by measured ones.
  EXPECT_NE(r, 150);
  EXPECT_NE(b, 30);
}

TEST_F(CamSdkTest, UnplugPostsTheDeviceErrorAndInitWorksAgainAfterReplug) {
  // A window of this thread receives the library's notifications.
  HWND window = CreateWindowExA(0, "Static", "notify", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                GetModuleHandleA(NULL), NULL);
  ASSERT_NE(window, nullptr);
  // The registered message id is handed to CameraSetMessage. The window lives on this thread, so
  // PeekMessageA here sees the posted notifications.
  const UINT message = RegisterWindowMessageA("UserDefMsg");
  ASSERT_EQ(
      Import<PFN_CameraInit>(kOrdCameraInit)(&FrameCounter::Callback, 2, NULL, 1, window, &frames_),
      1);
  ASSERT_EQ(Import<PFN_CameraSetMessage>(kOrdCameraSetMessage)(message), 1);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  ASSERT_TRUE(frames_.WaitForMore(2));
  Sim().Unplug();
  // Bounded wait for the notification (a library that never posts fails).
  LPARAM error = -1;
  // The bound is 3000 rounds of 5 ms, about 15 seconds.
  for (int i = 0; i < 3000 && error != ARVCAM_NOTIFY_DEVICE_ERROR; ++i) {
    MSG msg;
    while (PeekMessageA(&msg, window, message, message, PM_REMOVE)) {
      EXPECT_EQ(msg.wParam, 0u);
      error = msg.lParam;
    }
    if (error != ARVCAM_NOTIFY_DEVICE_ERROR) Sleep(5);
  }
  EXPECT_EQ(error, ARVCAM_NOTIFY_DEVICE_ERROR);
  // The capture is closed: no snapshot while the camera is away.
  EXPECT_EQ(Snap(Base("P1"), ARVCAM_FILE_BMP, 2), 0);
  EXPECT_FALSE(fs::exists(Base("P1") + ".bmp"));
  // Stop and Uninit still report success after the unplug.
  EXPECT_EQ(Call(kOrdCameraStop), 1);
  EXPECT_EQ(Call(kOrdCameraUninit), 1);

  // count starts at 9, so an Enum that writes nothing fails the check.
  BYTE count = 9, preview = 0, capture = 0;
  Import<PFN_CameraEnum>(kOrdCameraEnum)(&count, &preview, &capture);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Init(2), 0);

  Sim().Attach();
  // Sets the pacing again, as SetUp does, before the new Init.
  Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
  ASSERT_EQ(Init(2), 1);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  EXPECT_TRUE(frames_.WaitForMore(2));
  DestroyWindow(window);
}

TEST_F(CamSdkTest, FramesAreDrawnIntoTheVideoWindow) {
  HWND video = CreateWindowExA(0, "Static", nullptr, WS_POPUP | WS_VISIBLE | SS_BITMAP, 0, 0, 320,
                               240, NULL, NULL, GetModuleHandleA(NULL), NULL);
  ASSERT_NE(video, nullptr);
  ASSERT_EQ(
      Import<PFN_CameraInit>(kOrdCameraInit)(&FrameCounter::Callback, 2, video, 1, NULL, &frames_),
      1);
  ASSERT_EQ(Call(kOrdCameraPlay), 1);
  ASSERT_TRUE(frames_.WaitForMore(3));
  int w = 0, h = 0;
  const std::vector<std::uint32_t> pixels = vireo::testing::SurfacePixels(video, &w, &h);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w) * h);
  int lo = 255, hi = 0;
  for (std::uint32_t p : pixels) {
    // Takes bits 8 to 15 of each pixel.
    lo = std::min<int>(lo, (p >> 8) & 0xFF);
    hi = std::max<int>(hi, (p >> 8) & 0xFF);
  }
  // The scene, scaled into the window: bright and dark parts.
  EXPECT_GT(hi - lo, 100);
  // Stops and uninitialises while the window handle passed to Init is still valid.
  Call(kOrdCameraStop);
  Call(kOrdCameraUninit);
  DestroyWindow(video);
}

TEST_F(CamSdkTest, CallsWithoutACameraAreHarmless) {
  EXPECT_EQ(Call(kOrdCameraPlay), 0);
  EXPECT_EQ(Snap(Base("P2"), ARVCAM_FILE_BMP, 2), 0);
  EXPECT_EQ(Call(kOrdCameraStop), 0);
  // With no camera, Play, Snap and Stop return 0, but Uninit returns 1.
  EXPECT_EQ(Call(kOrdCameraUninit), 1);
  // A null callback with 2 in the fourth position is refused, and so is mode 7.
  EXPECT_EQ(Import<PFN_CameraInit>(kOrdCameraInit)(nullptr, 2, NULL, 2, NULL, nullptr), 0);
  EXPECT_EQ(Init(7), 0);
  EXPECT_FALSE(Sim().IsStreaming());
}

}  // namespace
