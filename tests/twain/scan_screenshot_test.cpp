// vireo-scan --ui --screenshot under the Qt display, offscreen: the source
// dialog as shown, with its live preview, and the settings sheet opened by
// a step. The preview area is compared with the picture the same run then
// transferred, by mean colour (scaling and font updates move no mean).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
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
      const double d = dialog.rgb[(static_cast<size_t>(y) * dialog.width + x) * 3 + 1] - shown.g;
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
  for (size_t i = 0; i + 2 < sheet.rgb.size(); i += 3) {
    colours.insert(sheet.rgb[i] << 16 | sheet.rgb[i + 1] << 8 | sheet.rgb[i + 2]);
  }
  EXPECT_GT(colours.size(), 20u);
}

}  // namespace
