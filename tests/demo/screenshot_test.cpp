// ARVCAMDEMO's main window saved as a screenshot by the program's own
// command, under the Qt display offscreen: the file is made, the window is
// in it at its size, and its video area shows the scene the camera delivers
// (compared by mean colour with a snapshot of the same scene, so scaling and
// font updates move nothing that is checked).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "command_run.h"
#include "image_decode.h"
#include "vireo/testing/platform_testing.h"

namespace {

namespace fs = std::filesystem;

using RunResult = vireo::testing::CommandRun;

RunResult RunDemo(const std::string& arguments) {
  return vireo::testing::RunCommand(std::string(VIREO_ARVCAMDEMO_PATH) + " " + arguments);
}

using vireo::testing::MeanOf;
using Mean = vireo::testing::MeanColour;

// The window as the display saves it: a 22-pixel caption bar and a
// one-pixel border around the client area. The main window puts its video
// area at (0, 25) of the client area, 640 × 480 in the default preview size.
constexpr int kCaption = 22;
constexpr int kBorder = 1;
constexpr int kVideoTop = 25;
constexpr int kVideoWidth = 640;
constexpr int kVideoHeight = 480;

class DemoScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(vireo::testing::PlatformRoot()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
    // No screen in a test run, whatever the desktop it was started from.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  fs::path dir_;
};

TEST_F(DemoScreenshotTest, TheMainWindowIsSavedWithTheLiveVideo) {
  // The scene as the camera delivers it once automatic exposure settled.
  const RunResult snap = RunDemo("--snap 3 --format png --dir '" + dir_.string() + "'");
  ASSERT_EQ(snap.status, 0) << snap.output;
  std::vector<fs::path> pngs;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().extension() == ".png") pngs.push_back(entry.path());
  }
  ASSERT_EQ(pngs.size(), 1u) << snap.output;
  const auto scene = vireo::testing::DecodePngFile(pngs[0].string());
  ASSERT_EQ(scene.width, kVideoWidth);
  ASSERT_EQ(scene.height, kVideoHeight);

  // The window, playing from the start, after 60 frames (about three
  // seconds at this size, as long as the snapshot's run played).
  const fs::path shot = dir_ / "demo-window.png";
  const RunResult run = RunDemo("--play --preview 2 --screenshot '" + shot.string() +
                                "' --screenshot-frames 60 --dir '" + dir_.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto image = vireo::testing::DecodePngFile(shot.string());
  ASSERT_GT(image.width, 0) << "a PNG file";
  // The window the program lays out for a 640 × 480 video (643 × 528 with
  // its frame; the frame's own edges cut a few rows and columns of video).
  EXPECT_GT(image.width, kVideoWidth - 10);
  EXPECT_LE(image.width, kVideoWidth + 2 * kBorder + 3);
  EXPECT_GT(image.height, kCaption + kVideoTop + kVideoHeight - 10);
  EXPECT_LE(image.height, kCaption + kVideoTop + kVideoHeight + kBorder + 23);
  // The video area as far as the window shows it.
  const int left = kBorder, top = kCaption + kVideoTop;
  const int width = std::min(kVideoWidth, image.width - 2 * kBorder);
  const int height = std::min(kVideoHeight, image.height - kBorder - top);
  ASSERT_GT(width, kVideoWidth - 10);
  ASSERT_GT(height, kVideoHeight - 10);

  const Mean shown = MeanOf(image, left, top, left + width, top + height);
  const Mean expected = MeanOf(scene, 0, 0, width, height);
  EXPECT_NEAR(shown.r, expected.r, 8.0);
  EXPECT_NEAR(shown.g, expected.g, 8.0);
  EXPECT_NEAR(shown.b, expected.b, 8.0);
  // A picture, not a flat area: the chart runs from dark to light …
  EXPECT_GT(shown.greenHigh - shown.greenLow, 100);
  // … the right way up (its upper half as the camera's).
  const Mean shownTop = MeanOf(image, left, top, left + width, top + height / 2);
  const Mean expectedTop = MeanOf(scene, 0, 0, width, height / 2);
  EXPECT_NEAR(shownTop.g, expectedTop.g, 8.0);
  // The button row is not video: the window's own face there.
  const Mean buttons = MeanOf(image, left, kCaption, left + width, kCaption + 24);
  EXPECT_GT(buttons.g, 150.0);
  // The program ended as closed by its close box: the camera released, so
  // the next run starts it again.
  const RunResult again = RunDemo("--snap 0 --format bmp --dir '" + dir_.string() + "'");
  EXPECT_EQ(again.status, 0) << again.output;
}

TEST_F(DemoScreenshotTest, RunsThatCannotMakeTheScreenshotSaySo) {
  struct Case {
    std::string arguments;
    int exitCode;
    std::string message;
  };
  const std::string shot = "'" + (dir_ / "never.png").string() + "'";
  const Case cases[] = {
      {"--screenshot", 2, "--screenshot needs FILE.png"},
      {"--screenshot " + shot + " --screenshot-frames x", 2, "--screenshot-frames needs"},
      {"--screenshot-frames 5", 2, "go with --screenshot"},
      {"--screenshot-window Setup", 2, "go with --screenshot"},
      {"--screenshot " + shot + " --screenshot-window", 2, "--screenshot-window needs"},
      // The headless run shows no window to save.
      {"--snap 0 --dir '" + dir_.string() + "' --screenshot " + shot, 5, "showed no window"},
      // A folder that does not exist: the window is shown, the file cannot be written.
      {"--screenshot '" + (dir_ / "missing" / "x.png").string() + "'", 5, "could not be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult run = RunDemo(c.arguments);
    EXPECT_EQ(run.status, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.png"));
}

TEST_F(DemoScreenshotTest, ADialogOfTheProgramIsSavedByItsCaption) {
  const fs::path setup = dir_ / "setup.png";
  const fs::path main = dir_ / "main.png";
  const RunResult setupRun = RunDemo("--play --setup --preview 2 --screenshot '" + setup.string() +
                                     "' --screenshot-window Setup --screenshot-frames 10");
  ASSERT_EQ(setupRun.status, 0) << setupRun.output;
  const RunResult mainRun = RunDemo("--play --setup --preview 2 --screenshot '" + main.string() +
                                    "' --screenshot-frames 10");
  ASSERT_EQ(mainRun.status, 0) << mainRun.output;
  const auto dialog = vireo::testing::DecodePngFile(setup.string());
  const auto window = vireo::testing::DecodePngFile(main.string());
  ASSERT_GT(dialog.width, 0);
  ASSERT_GT(window.width, 0);
  // The setup dialog, smaller than the main window and with no video in it:
  // a dialog face with sliders and boxes, its caption bar on top.
  EXPECT_LT(dialog.width, window.width);
  EXPECT_GT(dialog.width, 200);
  EXPECT_GT(dialog.height, 200);
  const Mean face =
      MeanOf(dialog, kBorder, kCaption, dialog.width - kBorder, dialog.height - kBorder);
  EXPECT_GT(face.g, 180.0) << "mostly the light dialog face";
  const Mean video = MeanOf(window, kBorder, kCaption + kVideoTop, kVideoWidth - 10,
                            kCaption + kVideoTop + kVideoHeight - 10);
  EXPECT_LT(video.g, face.g - 20) << "the main window shows the darker picture";
}

TEST_F(DemoScreenshotTest, WithoutFramesToWaitForTheStoppedWindowIsSaved) {
  const fs::path shot = dir_ / "stopped.png";
  const RunResult run = RunDemo("--preview 2 --screenshot '" + shot.string() + "'");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto image = vireo::testing::DecodePngFile(shot.string());
  ASSERT_GT(image.width, kVideoWidth - 10);
  ASSERT_GT(image.height, kCaption + kVideoTop + kVideoHeight - 10);
  // Nothing played: the video area holds no picture.
  const int top = kCaption + kVideoTop;
  const Mean shown = MeanOf(image, kBorder, top, image.width - kBorder, image.height - kBorder);
  EXPECT_LT(shown.greenHigh - shown.greenLow, 40);
}

}  // namespace
