// The windowed demo as a person uses it: the main window runs modally and
// the test drives it from inside its loop with injected clicks and slider
// drags, on the simulated camera through ARVCAMSDK.dll.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "demo/camsdk_imports.h"
#include "demo/demo_dlg.h"
#include "demo/resource.h"
#include "image_decode.h"
#include "vireo/testing/platform_testing.h"
#include "vireo/testing/sim_camera.h"
#include "vireo/testing/user_testing.h"
#include "vireo/user/display_backend.h"
#include "vireo/win32/resources.h"

namespace {

namespace fs = std::filesystem;
namespace vt = vireo::testing;

// How the command line starts the window (--play, --setup, --preview, --capture).
struct Start {
  bool play = false;
  bool setup = false;
  int previewMode = -1;
  int captureMode = -1;
};

class DemoDialogTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite: the SDK is loaded and the module's resources registered before
  // any test constructs a CDemoDlg. If LoadCamSdk fails, the text it wrote into `missing` is
  // printed with the failed assertion.
  static void SetUpTestSuite() {
    char missing[128] = {};
    ASSERT_TRUE(LoadCamSdk(missing, sizeof missing)) << missing;
    vireo::win32::RegisterModuleResources(GetModuleHandleA(NULL), &VireoModuleResources);
  }

  // Each test starts from a reset simulated camera with fast pacing and noise off, in a directory
  // named after the test, so the file counts in Files() see only that test's snapshots.
  void SetUp() override {
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
    dir_ = fs::path(vt::PlatformRoot()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    // Discards message box records left over from earlier tests, so a later
    // TakeMessageBoxRecords() returns only the boxes this test produced.
    vt::TakeMessageBoxRecords();
  }
  // Runs even when an assertion inside a script returned early, so no hook and no unplugged camera
  // carry over into the next test.
  void TearDown() override {
    vt::SetModalLoopHook(nullptr);
    Sim().Reset();
  }

  static vireo::sim::SimCamera& Sim() { return vireo::sim::SimCamera::Default(); }

  // Runs the main window; `script` drives it from inside its modal loop and
  // must end it (Exit). Further modal loops (the about box) go to `other`.
  void RunDemo(const std::function<void(HWND)>& script,
               const std::function<void(HWND)>& other = nullptr, Start start = {}) {
    // Counts the modal loops entered while the hook is set. The first loop is the main window's
    // and goes to `script`; every later one (for example the about box) goes to `other`, or is
    // left untouched when `other` is null.
    int loops = 0;
    vt::SetModalLoopHook([&](HWND window) {
      if (loops++ == 0) {
        script(window);
      } else if (other) {
        other(window);
      }
    });
    // The directory is passed with a trailing "/" because snapshot names are appended straight
    // onto it, as SnapshotBasePath("/x/", t) giving "/x/P…" shows.
    CDemoDlg dialog(dir_.string() + "/", start.play);
    // The command-line choices are applied before DoModal, and DoModal returns only after the
    // script has closed the window.
    dialog.ChooseModes(start.previewMode, start.captureMode);
    if (start.setup) dialog.OpenSetupAtStart();
    dialog.DoModal();
    vt::SetModalLoopHook(nullptr);
  }

  // Pumps the thread's messages until `done` holds (bounded: a stalled
  // program fails the test instead of hanging it).
  static bool PumpUntil(const std::function<bool()>& done) {
    // At most 3000 rounds with a 5 ms sleep each, so a stalled condition fails after roughly 15
    // seconds. The condition is checked right after each pump, so messages already queued can
    // satisfy it without any sleep.
    for (int i = 0; i < 3000; ++i) {
      vt::ProcessPendingMessages();
      if (done()) return true;
      Sleep(5);
    }
    return false;
  }

  // Whether the video area shows a picture (not one flat colour).
  static bool VideoShowsPicture(HWND dialog) {
    int w = 0, h = 0;
    // Reads the video control's surface. The check below looks only at bits 8–15 of each pixel.
    const std::vector<std::uint32_t> pixels =
        vt::SurfacePixels(GetDlgItem(dialog, IDC_VIDEO), &w, &h);
    // No surface yet counts as no picture, so PumpUntil keeps waiting instead of failing at once.
    if (pixels.empty()) return false;
    int lo = 255, hi = 0;
    for (std::uint32_t p : pixels) {
      const int g = (p >> 8) & 0xFF;
      lo = std::min(lo, g);
      hi = std::max(hi, g);
    }
    // Requires a spread of more than 100 between the darkest and lightest value. A flat area at
    // 0x80 gives 0 and fails; pixels at 20 and 200 give 180 and pass.
    return hi - lo > 100;
  }

  static HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

  // The newest visible top-level window with this caption.
  static HWND TopLevel(const char* caption) {
    // Returns the first match in the order VisibleTopLevelWindows gives, or NULL when no window
    // has the caption. Tests use the NULL case to check that a dialog has closed.
    for (HWND window : vt::VisibleTopLevelWindows()) {
      if (vt::ControlText(window) == caption) return window;
    }
    return NULL;
  }

  // Lists only the top level of the directory and compares the extension exactly, including the
  // dot.
  std::vector<fs::path> Files(const char* extension) const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == extension) files.push_back(entry.path());
    }
    return files;
  }

  fs::path dir_;
};

TEST_F(DemoDialogTest, PlayPaintsTheVideoSnapWritesAFileExitReleasesTheCamera) {
  RunDemo(
      [&](HWND dlg) {
        // Before Play is pressed, Snap and Setup are disabled and the camera box already names the
        // simulated camera.
        EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "&Play");
        EXPECT_FALSE(vt::IsEffectivelyEnabled(Item(dlg, IDC_SNAP)));
        EXPECT_FALSE(vt::IsEffectivelyEnabled(Item(dlg, IDC_SETUP)));
        EXPECT_EQ(vt::ControlText(Item(dlg, IDC_CAMERA)), "Vireo #1");

        vt::Click(Item(dlg, IDC_PLAY));
        // The caption and enabled state are read straight after the click without pumping, so the
        // click's handling must already have run.
        EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "Sto&p");
        EXPECT_TRUE(vt::IsEffectivelyEnabled(Item(dlg, IDC_SNAP)));
        EXPECT_EQ(vt::ControlText(dlg), "Vireo");
        // Frames reach the video area through the message queue, so the test pumps until one is
        // painted.
        EXPECT_TRUE(PumpUntil([&] { return VideoShowsPicture(dlg); }));

        // The about item of the system menu.
        SendMessageA(dlg, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);

        vt::Click(Item(dlg, IDC_SNAP));
        // A second snap, most likely within the same second, gets the same base name. The two-file
        // check below shows it must not replace the first.
        vt::Click(Item(dlg, IDC_SNAP));  // the same second, most likely
        vt::Click(Item(dlg, IDC_EXIT));
      },
      [&](HWND about) {
        // The about box opened from the system menu is the second modal loop, so it arrives here
        // rather than in the main script.
        EXPECT_EQ(vt::ControlText(about), "关于 Arvenza CAMERA");
        vt::Click(GetDlgItem(about, IDOK));
      });
  EXPECT_FALSE(Sim().IsStreaming());
  const auto jpgs = Files(".jpg");
  ASSERT_EQ(jpgs.size(), 2u);  // two snaps keep two files
  BYTE count = 0, preview = 0, capture = 0;
  // Asks the library for its capture mode to derive the expected width: capture 1 gives 1024,
  // capture 2 gives 640, and any other value gives 2048.
  g_CamSdk.CameraEnum(&count, &preview, &capture);
  for (const auto& jpg : jpgs) {
    SCOPED_TRACE(jpg.string());
    // Snapshot names begin with 'P', as SnapshotBasePath builds them.
    EXPECT_EQ(jpg.filename().string()[0], 'P');
    const auto image = vt::DecodeJpegFile(jpg.string());
    EXPECT_EQ(image.width, capture == 1 ? 1024 : capture == 2 ? 640 : 2048);
  }
}

TEST_F(DemoDialogTest, PlayAtStartPressesPlayOnceTheWindowRuns) {
  BYTE count = 0, preview = 0, capture = 0;
  g_CamSdk.CameraEnum(&count, &preview, &capture);
  // The test picks preview mode 2, so it requires the library's own mode to differ. Otherwise the
  // 640×480 check could not show that the command line took effect.
  ASSERT_NE(preview, 2) << "the chosen mode differs from the library's";
  RunDemo(
      [&](HWND dlg) {
        // The window is up and stopped; the press waits in its queue.
        EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "&Play");
        // With --play, the press is only queued: no stream and no drawn picture until the queue is
        // pumped on the next line.
        EXPECT_FALSE(Sim().IsStreaming());
        EXPECT_EQ(vireo::user::PicturesDrawn(dlg), 0u);
        vt::ProcessPendingMessages();
        EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "Sto&p");
        EXPECT_TRUE(vt::IsEffectivelyEnabled(Item(dlg, IDC_SNAP)));
        // Frames arrive in the video area and are counted there.
        EXPECT_TRUE(PumpUntil([&] { return vireo::user::PicturesDrawn(dlg) >= 5; }));
        // Frames are counted on the video control, not on the dialog's other children such as the
        // Play button.
        EXPECT_GE(vireo::user::PicturesDrawn(Item(dlg, IDC_VIDEO)), 5u);
        EXPECT_EQ(vireo::user::PicturesDrawn(Item(dlg, IDC_PLAY)), 0u);
        EXPECT_TRUE(PumpUntil([&] { return VideoShowsPicture(dlg); }));
        // In the preview size chosen on the command line.
        RECT video;
        GetClientRect(Item(dlg, IDC_VIDEO), &video);
        EXPECT_EQ(video.right, 640);
        EXPECT_EQ(video.bottom, 480);
        vt::Click(Item(dlg, IDC_SNAP));
        vt::Click(Item(dlg, IDC_EXIT));
      },
      nullptr, Start{.play = true, .previewMode = 2, .captureMode = 2});
  // … and snapshots in the capture size chosen there.
  const auto jpgs = Files(".jpg");
  ASSERT_EQ(jpgs.size(), 1u);
  // Capture mode 2 gives a 640-pixel-wide snapshot, matching the mapping used in the first test.
  EXPECT_EQ(vt::DecodeJpegFile(jpgs[0].string()).width, 640);
  EXPECT_FALSE(Sim().IsStreaming());
}

TEST_F(DemoDialogTest, SetupAtStartOpensTheSetupDialogOnTheRunningCamera) {
  RunDemo(
      [&](HWND dlg) {
        // Like the Play press, opening Setup at start waits in the queue, so no Setup window
        // exists until the pump below.
        EXPECT_EQ(TopLevel("Setup"), nullptr);
        vt::ProcessPendingMessages();
        EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "Sto&p");
        EXPECT_TRUE(Sim().IsStreaming());
        HWND setup = TopLevel("Setup");
        ASSERT_NE(setup, nullptr);
        // Its controls act on the running camera.
        vt::Click(Item(setup, IDC_MONO));
        int mono = 0;
        g_CamSdk.CameraGetMono(&mono);
        // The Setup dialog opened at start changes the library's setting directly; a value of 1
        // shows mono is on.
        EXPECT_EQ(mono, 1);
        vt::Click(Item(setup, IDC_MONO));
        vt::Click(Item(dlg, IDC_EXIT));
      },
      nullptr, Start{.play = true, .setup = true});
  EXPECT_FALSE(Sim().IsStreaming());
}

TEST_F(DemoDialogTest, SetupDialogChangesTheCamera) {
  RunDemo([&](HWND dlg) {
    vt::Click(Item(dlg, IDC_PLAY));
    vt::Click(Item(dlg, IDC_SETUP));
    HWND setup = TopLevel("Setup");
    ASSERT_NE(setup, nullptr);

    // AE on: gain and time disabled, target enabled.
    int ae = -1;
    g_CamSdk.CameraGetAE(&ae);
    // The check box must mirror the library's AE state, whichever it is at start.
    EXPECT_EQ(vt::CheckState(Item(setup, IDC_AE_ENABLE)), ae ? BST_CHECKED : BST_UNCHECKED);
    // The box is clicked only when AE is on, so AE is off afterwards either way; the checks below
    // then expect gain enabled and target disabled.
    if (ae) {
      EXPECT_FALSE(vt::IsEffectivelyEnabled(Item(setup, IDC_GAIN)));
      EXPECT_TRUE(vt::IsEffectivelyEnabled(Item(setup, IDC_TARGET)));
      vt::Click(Item(setup, IDC_AE_ENABLE));  // off
    }
    g_CamSdk.CameraGetAE(&ae);
    EXPECT_EQ(ae, 0);
    EXPECT_TRUE(vt::IsEffectivelyEnabled(Item(setup, IDC_GAIN)));
    EXPECT_FALSE(vt::IsEffectivelyEnabled(Item(setup, IDC_TARGET)));

    vt::DragSlider(Item(setup, IDC_GAIN), 30);
    // The slider value reaches the library through messages, so the test pumps until the gain
    // reads 30.
    EXPECT_TRUE(PumpUntil([&] {
      WORD gain = 0;
      g_CamSdk.CameraGetGain(&gain);
      return gain == 30;
    }));
    EXPECT_EQ(vt::ControlText(Item(setup, IDC_GAIN_TEXT)), "30");

    vt::DragSlider(Item(setup, IDC_GAMMA), 60);
    EXPECT_TRUE(PumpUntil([&] {
      BYTE gamma = 0;
      g_CamSdk.CameraGetGamma(&gamma);
      return gamma == 60;
    }));
    // A slider value of 60 is shown as "0.60".
    EXPECT_EQ(vt::ControlText(Item(setup, IDC_GAMMA_TEXT)), "0.60");

    // Mono: the next frames are grey.
    vt::Click(Item(setup, IDC_MONO));
    int mono = 0;
    g_CamSdk.CameraGetMono(&mono);
    EXPECT_EQ(mono, 1);
    EXPECT_TRUE(PumpUntil([&] {
      int w = 0, h = 0;
      const auto pixels = vt::SurfacePixels(Item(dlg, IDC_VIDEO), &w, &h);
      if (pixels.empty()) return false;
      // Grey means the bytes at bits 16–23, 8–15 and 0–7 are equal in every pixel. Any frame still
      // in colour returns false and keeps the pump going.
      for (std::uint32_t p : pixels) {
        if (((p >> 16) & 0xFF) != (p & 0xFF) || ((p >> 8) & 0xFF) != (p & 0xFF)) return false;
      }
      return true;
    }));

    vt::Click(Item(setup, IDC_H_FLIP));
    BYTE flip = 0;
    g_CamSdk.CameraGetFlip(0, &flip);
    EXPECT_EQ(flip, 1);
    vt::Click(Item(setup, IDC_B2RGB_HAMILTON));
    int mode = -1;
    g_CamSdk.CameraGetB2RGBMode(&mode);
    EXPECT_EQ(mode, 1);

    // Default brings the defaults back into the controls.
    vt::Click(Item(setup, IDC_SETUP_DEFAULT));
    g_CamSdk.CameraGetMono(&mono);
    EXPECT_EQ(mono, 0);
    EXPECT_EQ(vt::CheckState(Item(setup, IDC_MONO)), static_cast<UINT>(BST_UNCHECKED));

    // PNG besides JPG, then close with Exit: the main window keeps the mask.
    vt::Click(Item(setup, IDC_FILE_PNG));
    // Only JPG and PNG should be written from here on, one file each for the single snap below.
    vt::Click(Item(setup, IDOK));
    // The dialog's closing is pumped before the main window's buttons are used again.
    EXPECT_TRUE(PumpUntil([&] { return TopLevel("Setup") == NULL; }));
    vt::Click(Item(dlg, IDC_SNAP));
    vt::Click(Item(dlg, IDC_EXIT));
  });
  EXPECT_EQ(Files(".jpg").size(), 1u);
  EXPECT_EQ(Files(".png").size(), 1u);
}

TEST_F(DemoDialogTest, ResolutionDialogChangesPreviewAndCaptureSizes) {
  RunDemo([&](HWND dlg) {
    vt::Click(Item(dlg, IDC_PLAY));
    vt::Click(Item(dlg, IDC_RESOLUTION));
    HWND resolution = TopLevel("SetResolution");
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(vt::ControlText(Item(resolution, IDC_PREVIEW_640)), "640*480");
    // With the camera playing, the unused preview choice and the region fields start disabled.
    EXPECT_FALSE(vt::IsEffectivelyEnabled(Item(resolution, IDC_PREVIEW_NOT_USE_1)));
    EXPECT_FALSE(vt::IsEffectivelyEnabled(Item(resolution, IDC_ROI_WIDTH)));
    vt::Click(Item(resolution, IDC_PREVIEW_640));
    vt::Click(Item(resolution, IDC_CAPTURE_1024));
    vt::Click(Item(resolution, IDOK));
    // The preview restarts in its new size.
    EXPECT_TRUE(PumpUntil([&] {
      int w = 0, h = 0;
      g_CamSdk.CameraGetImageSize(&w, &h);
      return w == 640 && h == 480 && TopLevel("SetResolution") == NULL;
    }));
    EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "Sto&p");
    EXPECT_TRUE(PumpUntil([&] { return VideoShowsPicture(dlg); }));
    vt::Click(Item(dlg, IDC_SNAP));
    vt::Click(Item(dlg, IDC_EXIT));
  });
  const auto jpgs = Files(".jpg");
  ASSERT_EQ(jpgs.size(), 1u);
  // The snap uses the capture size chosen separately from the preview, so it is 1024 wide.
  EXPECT_EQ(vt::DecodeJpegFile(jpgs[0].string()).width, 1024);
}

TEST_F(DemoDialogTest, UnplugShowsTheErrorAndPlayWorksAgainAfterReplug) {
  RunDemo([&](HWND dlg) {
    vt::Click(Item(dlg, IDC_PLAY));
    EXPECT_TRUE(PumpUntil([&] { return VideoShowsPicture(dlg); }));
    // Unplugged while streaming; the window's reaction arrives through the message queue.
    Sim().Unplug();
    // The library's "UserDefMsg" error: the window restarts the camera,
    // which fails while it is unplugged.
    EXPECT_TRUE(PumpUntil([&] { return vt::ControlText(dlg) == "Device error! Restart..."; }));
    EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "&Play");
    // Pacing is set again after Attach, before Play starts a new stream.
    Sim().Attach();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    vt::Click(Item(dlg, IDC_PLAY));
    EXPECT_EQ(vt::ControlText(dlg), "Vireo");
    EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "Sto&p");
    vt::Click(Item(dlg, IDC_EXIT));
  });
  bool initFailed = false;
  // The failed restart while unplugged must have shown "Init Camera failed" among the recorded
  // message boxes.
  for (const auto& record : vt::TakeMessageBoxRecords()) {
    initFailed = initFailed || record.text == "Init Camera failed";
  }
  EXPECT_TRUE(initFailed);
  EXPECT_FALSE(Sim().IsStreaming());
}

TEST_F(DemoDialogTest, SetupTwiceKeepsTheFileTypesAndSaveClosesIt) {
  RunDemo([&](HWND dlg) {
    vt::Click(Item(dlg, IDC_PLAY));
    vt::Click(Item(dlg, IDC_SETUP));
    HWND setup = TopLevel("Setup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(vt::CheckState(Item(setup, IDC_FILE_JPG)), static_cast<UINT>(BST_CHECKED));
    // BMP is added to the still-checked JPG, so the snap below writes one file of each type.
    vt::Click(Item(setup, IDC_FILE_BMP));
    // Setup opens without a modal loop of its own, so the main window's button can be pressed
    // while it is open.
    vt::Click(Item(dlg, IDC_SETUP));  // the second press closes it
    EXPECT_EQ(TopLevel("Setup"), nullptr);
    vt::Click(Item(dlg, IDC_SNAP));

    vt::Click(Item(dlg, IDC_SETUP));
    setup = TopLevel("Setup");
    ASSERT_NE(setup, nullptr);
    // The reopened dialog keeps the BMP choice made before it closed.
    EXPECT_EQ(vt::CheckState(Item(setup, IDC_FILE_BMP)), static_cast<UINT>(BST_CHECKED));
    vt::Click(Item(setup, IDC_SETUP_SAVE));
    EXPECT_TRUE(PumpUntil([&] { return TopLevel("Setup") == NULL; }));
    vt::Click(Item(dlg, IDC_EXIT));
  });
  EXPECT_EQ(Files(".jpg").size(), 1u);
  EXPECT_EQ(Files(".bmp").size(), 1u);
}

TEST_F(DemoDialogTest, WithoutACameraPlayReportsTheFailureAndStaysStopped) {
  Sim().Unplug();
  RunDemo([&](HWND dlg) {
    // With no camera attached, the camera list is empty.
    EXPECT_EQ(SendMessageA(Item(dlg, IDC_CAMERA), CB_GETCOUNT, 0, 0), 0);
    vt::Click(Item(dlg, IDC_PLAY));
    EXPECT_EQ(vt::ControlText(Item(dlg, IDC_PLAY)), "&Play");
    EXPECT_FALSE(vt::IsEffectivelyEnabled(Item(dlg, IDC_SNAP)));
    vt::PressCloseBox(dlg);
  });
  const auto records = vt::TakeMessageBoxRecords();
  // Exactly one message box is shown, and it comes from the failed Play.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "Init Camera failed");
  EXPECT_EQ(records[0].caption, "Error");
  EXPECT_EQ(records[0].type & MB_ICONERROR, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(DemoDialogTest, RegionChosenInTheResolutionDialogRestartsThePreview) {
  RunDemo([&](HWND dlg) {
    vt::Click(Item(dlg, IDC_PLAY));
    vt::Click(Item(dlg, IDC_RESOLUTION));
    HWND resolution = TopLevel("SetResolution");
    ASSERT_NE(resolution, nullptr);
    // Before a region is chosen, the width field shows 1024.
    EXPECT_EQ(vt::ControlText(Item(resolution, IDC_ROI_WIDTH)), "1024");
    vt::Click(Item(resolution, IDC_PREVIEW_ROI));
    EXPECT_TRUE(vt::IsEffectivelyEnabled(Item(resolution, IDC_ROI_WIDTH)));
    vt::TypeText(Item(resolution, IDC_ROI_HOFFSET), "256");
    vt::TypeText(Item(resolution, IDC_ROI_VOFFSET), "128");
    vt::TypeText(Item(resolution, IDC_ROI_WIDTH), "800");
    vt::TypeText(Item(resolution, IDC_ROI_HEIGHT), "600");
    vt::Click(Item(resolution, IDOK));
    EXPECT_TRUE(PumpUntil([&] {
      int w = 0, h = 0;
      g_CamSdk.CameraGetImageSize(&w, &h);
      // After OK, the library's image size becomes the region's 800×600, and the region's offsets
      // do not change it.
      return w == 800 && h == 600;
    }));
    EXPECT_TRUE(PumpUntil([&] { return VideoShowsPicture(dlg); }));

    // Cancel changes nothing.
    vt::Click(Item(dlg, IDC_RESOLUTION));
    resolution = TopLevel("SetResolution");
    ASSERT_NE(resolution, nullptr);
    // The reopened dialog shows the region chosen before.
    EXPECT_EQ(vt::ControlText(Item(resolution, IDC_ROI_WIDTH)), "800");
    vt::Click(Item(resolution, IDC_PREVIEW_640));
    vt::Click(Item(resolution, IDCANCEL));
    // After Cancel the queue is pumped, so any restart it caused would already have taken place;
    // the size stays 800 wide.
    vt::ProcessPendingMessages();
    int w = 0, h = 0;
    g_CamSdk.CameraGetImageSize(&w, &h);
    EXPECT_EQ(w, 800);
    // The close box while playing releases the camera first.
    vt::PressCloseBox(dlg);
  });
  // After the close box, the camera is no longer streaming.
  EXPECT_FALSE(Sim().IsStreaming());
}

}  // namespace
