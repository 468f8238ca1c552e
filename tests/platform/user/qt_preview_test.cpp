// vireo-capture's live preview under the Qt display, offscreen: the window
// shows the scene the camera delivers. The screenshot of the preview is
// compared with a frame the same run saved, by mean colour (scaling and
// font updates move no mean).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_decode.h"

namespace {

namespace fs = std::filesystem;

using Rgb = vireo::testing::DecodedImage;
using Mean = vireo::testing::MeanColour;
using vireo::testing::MeanOf;

bool ReadPng(const fs::path& path, Rgb& out) {
  out = vireo::testing::DecodePngFile(path.string());
  return out.ok();
}

int RunCommand(const std::string& command) {
  return std::system(command.c_str());
}

TEST(QtPreviewTest, TheLivePreviewShowsTheScene) {
  fs::path dir = fs::path(std::getenv("VIREO_PLATFORM_ROOT")) / "preview";
  fs::create_directories(dir);
  // Under the leak checker: fontconfig keeps its caches until the process
  // ends; they are not the tool's leaks.
  fs::path suppressions = dir / "lsan.supp";
  std::ofstream(suppressions) << "leak:libfontconfig.so\n";
  setenv("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str(), 1);
  ASSERT_EQ(RunCommand(std::string("'") + VIREO_REGSVR + "' '" + VIREO_AX_PATH + "' > /dev/null"),
            0);
  const int frames = 6;
  fs::path shot = dir / "preview.png";
  ASSERT_EQ(RunCommand(std::string("'") + VIREO_CAPTURE + "' --frames " + std::to_string(frames) +
                       " --output '" + dir.string() + "' --screenshot '" + shot.string() +
                       "' > /dev/null"),
            0);
  Rgb screenshot;
  Rgb frame;
  ASSERT_TRUE(ReadPng(shot, screenshot));
  char name[32];
  std::snprintf(name, sizeof(name), "frame-%06d.png", frames);
  ASSERT_TRUE(ReadPng(dir / name, frame)) << name;
  // The preview: the frame scaled to at most 800 wide, below a 22-pixel
  // caption, inside a one-pixel border.
  int shownWidth = frame.width > 800 ? 800 : frame.width;
  int shownHeight = frame.width > 800 ? frame.height * 800 / frame.width : frame.height;
  ASSERT_EQ(screenshot.width, shownWidth + 2);
  ASSERT_EQ(screenshot.height, shownHeight + 22 + 1);
  Mean shown = MeanOf(screenshot, 1, 22, 1 + shownWidth, 22 + shownHeight);
  Mean scene = MeanOf(frame, 0, 0, frame.width, frame.height);
  EXPECT_NEAR(shown.r, scene.r, 4.0);
  EXPECT_NEAR(shown.g, scene.g, 4.0);
  EXPECT_NEAR(shown.b, scene.b, 4.0);
  // Not a blank window: the scene has colour and contrast in it.
  Mean topHalf = MeanOf(screenshot, 1, 22, 1 + shownWidth, 22 + shownHeight / 2);
  Mean sceneTop = MeanOf(frame, 0, 0, frame.width, frame.height / 2);
  EXPECT_NEAR(topHalf.g, sceneTop.g, 4.0) << "the picture is the right way up";
  EXPECT_GT(scene.r + scene.g + scene.b, 60.0);
}

}  // namespace
