// vireo-scan --ui --screenshot under the Qt display, offscreen: the source
// dialog as shown, with its live preview, and the settings sheet opened by
// a step. The preview area is compared with the picture the same run then
// transferred, by mean colour (scaling and font updates move no mean).
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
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

TEST(ScanScreenshotTest, DialogShowsTheLivePreviewAndTheSheetIsSaved) {
  const fs::path root = std::getenv("VIREO_PLATFORM_ROOT");
  fs::create_directories(root / "twain_32" / "vireo");
  fs::copy_file(VIREO_DS_PATH, root / "twain_32" / "vireo" / "Vireo.ds",
                fs::copy_options::overwrite_existing);
  const fs::path dir = root / "shots";
  fs::create_directories(dir);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("VIREO_DISPLAY");
  const fs::path dialogShot = dir / "dialog.png";
  const fs::path sheetShot = dir / "sheet.png";
  const fs::path picture = dir / "picture.png";
  const std::string command = std::string("'") + VIREO_SCAN + "' --ui --screenshot '" +
                              dialogShot.string() + "' --action settings --action \"screenshot " +
                              sheetShot.string() + "\" --action ok --action \"click Capture\"" +
                              " --memory '" + picture.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  Rgb dialog, sheet, scanned;
  ASSERT_TRUE(ReadPng(dialogShot, dialog));
  ASSERT_TRUE(ReadPng(sheetShot, sheet));
  ASSERT_TRUE(ReadPng(picture, scanned));
  // The camera's stored size (1024 × 768), shown scaled to 640 × 480.
  ASSERT_EQ(scanned.width, 1024);
  ASSERT_EQ(scanned.height, 768);
  // The dialog ends 6 pixels right of and below the 640 × 480 preview, which
  // sits right of the controls and under the caption.
  ASSERT_GE(dialog.width, 640 + 6 + 100);
  ASSERT_GE(dialog.height, 480 + 6 + 20);
  ASSERT_LE(dialog.width, 640 + 6 + 250);
  ASSERT_LE(dialog.height, 480 + 6 + 60);
  // The preview area, a few pixels inside its edges, and the same part of
  // the transferred picture (scale 1.6).
  const int left = dialog.width - 6 - 640, top = dialog.height - 6 - 480;
  const int inset = 8;
  const Mean shown =
      MeanOf(dialog, left + inset, top + inset, left + 640 - inset, top + 480 - inset);
  const Mean scene = MeanOf(scanned, 13, 13, 1024 - 13, 768 - 13);
  EXPECT_NEAR(shown.r, scene.r, 6.0);
  EXPECT_NEAR(shown.g, scene.g, 6.0);
  EXPECT_NEAR(shown.b, scene.b, 6.0);
  // Not an empty preview (black, or the workspace colour) and the right way
  // up: the top half has the scene's top half in it.
  EXPECT_GT(shown.r + shown.g + shown.b, 60.0);
  const Mean shownTop = MeanOf(dialog, left + inset, top + inset, left + 640 - inset, top + 240);
  const Mean sceneTop = MeanOf(scanned, 13, 13, 1024 - 13, 384);
  EXPECT_NEAR(shownTop.g, sceneTop.g, 6.0);
  // The chart's patches, bars and ramp: far from one flat colour.
  double spread = 0;
  int n = 0;
  for (int y = top + inset; y < top + 480 - inset; ++y) {
    for (int x = left + inset; x < left + 640 - inset; ++x) {
      const double d = dialog.pixels[(static_cast<size_t>(y) * dialog.width + x) * 3 + 1] - shown.g;
      spread += d * d;
      ++n;
    }
  }
  EXPECT_GT(std::sqrt(spread / n), 20.0) << "a uniform preview area";

  // The sheet: at least the page template's 261 × 310 dialog units, and a
  // page drawn on it, not an empty frame.
  EXPECT_GE(sheet.width, 391);
  EXPECT_GE(sheet.height, 503);
  std::set<unsigned> colours;
  for (size_t i = 0; i + 2 < sheet.pixels.size(); i += 3) {
    colours.insert(sheet.pixels[i] << 16 | sheet.pixels[i + 1] << 8 | sheet.pixels[i + 2]);
  }
  EXPECT_GT(colours.size(), 20u);
}

}  // namespace
