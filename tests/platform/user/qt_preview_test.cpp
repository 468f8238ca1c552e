// vireo-capture's live preview under the Qt display, offscreen: the window
// shows the scene the camera delivers. The screenshot of the preview is
// compared with a frame the same run saved, by mean colour (scaling and
// font updates move no mean).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;  // RGB, top-down
};

bool ReadPng(const fs::path& path, Rgb& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

struct Mean {
  double r = 0, g = 0, b = 0;
};

Mean MeanOf(const Rgb& image, int left, int top, int right, int bottom) {
  Mean m;
  double n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const unsigned char* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
      m.r += p[0];
      m.g += p[1];
      m.b += p[2];
      ++n;
    }
  }
  m.r /= n;
  m.g /= n;
  m.b /= n;
  return m;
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
  ASSERT_EQ(RunCommand(std::string("'") + VIREO_REGSVR + "' '" + VIREO_AX_PATH + "' > /dev/null"), 0);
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
