// Snapshot files: each type decodes to the picture written, and no snapshot
// ever replaces an existing file.
#include "snapshot_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image_decode.h"
#include "vireo/testing/platform_testing.h"

namespace {

using vireo::camsdk::SnapshotImage;
using vireo::camsdk::WriteSnapshot;
namespace fs = std::filesystem;

// A picture with structure in both directions, held bottom-up in
// blue-green-red as the camera library holds frames, and its mosaic.
struct TestPicture {
  int width, height;
  std::vector<BYTE> bgr;
  std::vector<BYTE> raw;

  TestPicture(int w, int h) : width(w), height(h), bgr(3 * w * h), raw(w * h) {
    for (int y = 0; y < h; ++y) {  // y counted from the top of the picture
      BYTE* row = &bgr[3 * static_cast<size_t>(w) * (h - 1 - y)];
      for (int x = 0; x < w; ++x) {
        row[3 * x + 0] = static_cast<BYTE>(255 * x / w);           // blue grows to the right
        row[3 * x + 1] = static_cast<BYTE>(y < h / 2 ? 40 : 200);  // green: dark top half
        row[3 * x + 2] = static_cast<BYTE>(255 * y / h);           // red grows downwards
        raw[static_cast<size_t>(y) * w + x] = static_cast<BYTE>((x * 7 + y * 13) & 0xFF);
      }
    }
  }
  SnapshotImage Image() const { return {bgr.data(), raw.data(), width, height}; }
  // True colour at (x, y) from the top, as red, green, blue.
  void Rgb(int x, int y, int out[3]) const {
    const BYTE* p = &bgr[3 * (static_cast<size_t>(width) * (height - 1 - y) + x)];
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
  }
};

class SnapshotFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(vireo::testing::PlatformRoot()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  std::string Base(const char* name) const { return (dir_ / name).string(); }

  // Mean absolute difference of all channels against the picture.
  static double MeanError(const TestPicture& picture, const vireo::testing::DecodedImage& image) {
    double sum = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        int truth[3];
        picture.Rgb(x, y, truth);
        const std::uint8_t* got = &image.rgb[3 * (static_cast<size_t>(image.width) * y + x)];
        for (int c = 0; c < 3; ++c) sum += std::abs(got[c] - truth[c]);
      }
    }
    return sum / (3.0 * picture.width * picture.height);
  }

  fs::path dir_;
};

TEST_F(SnapshotFilesTest, EveryTypeDecodesToThePictureWritten) {
  const TestPicture picture(160, 120);
  std::vector<std::string> written;
  ASSERT_EQ(WriteSnapshot(Base("P1231235959"), 0x0F, 90, picture.Image(), &written), 4);
  ASSERT_EQ(written.size(), 4u);

  struct Case {
    const char* extension;
    vireo::testing::DecodedImage (*decode)(const std::string&);
    double maxError;  // JPEG is lossy; the others are exact
  };
  const Case cases[] = {
      {".jpg", &vireo::testing::DecodeJpegFile, 4.0},
      {".bmp", &vireo::testing::DecodeBmpFile, 0.0},
      {".png", &vireo::testing::DecodePngFile, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const auto image = c.decode(Base("P1231235959") + c.extension);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image.width, 160);
    EXPECT_EQ(image.height, 120);
    EXPECT_LE(MeanError(picture, image), c.maxError);
    // Upright: the dark green half is at the top of the file's picture.
    EXPECT_LT(image.rgb[1], 100);
    EXPECT_GT(image.rgb[3 * 160 * 119 + 1], 150);
  }
  EXPECT_EQ(vireo::testing::ReadWholeFile(Base("P1231235959") + ".raw"), picture.raw);
}

TEST_F(SnapshotFilesTest, JpegQualityChangesTheFile) {
  const TestPicture picture(96, 64);
  ASSERT_EQ(WriteSnapshot(Base("q90"), vireo::camsdk::kSnapJpg, 90, picture.Image()), 1);
  ASSERT_EQ(WriteSnapshot(Base("q20"), vireo::camsdk::kSnapJpg, 20, picture.Image()), 1);
  EXPECT_GT(fs::file_size(Base("q90") + ".jpg"), fs::file_size(Base("q20") + ".jpg"));
}

TEST_F(SnapshotFilesTest, ExistingFilesAreNeverReplaced) {
  const TestPicture first(32, 16), second(48, 24), third(64, 32);
  const std::string base = Base("P0315142530");
  ASSERT_EQ(
      WriteSnapshot(base, vireo::camsdk::kSnapPng | vireo::camsdk::kSnapJpg, 90, first.Image()), 2);
  ASSERT_EQ(
      WriteSnapshot(base, vireo::camsdk::kSnapPng | vireo::camsdk::kSnapJpg, 90, second.Image()),
      2);
  // Only the BMP of this name is free, but the set moves on together.
  ASSERT_EQ(
      WriteSnapshot(base, vireo::camsdk::kSnapPng | vireo::camsdk::kSnapBmp, 90, third.Image()), 2);
  EXPECT_EQ(vireo::testing::DecodePngFile(base + ".png").width, 32);
  EXPECT_EQ(vireo::testing::DecodeJpegFile(base + ".jpg").width, 32);
  EXPECT_EQ(vireo::testing::DecodePngFile(base + "_1.png").width, 48);
  EXPECT_EQ(vireo::testing::DecodeJpegFile(base + "_1.jpg").width, 48);
  EXPECT_EQ(vireo::testing::DecodePngFile(base + "_2.png").width, 64);
  EXPECT_EQ(vireo::testing::DecodeBmpFile(base + "_2.bmp").width, 64);
  EXPECT_FALSE(fs::exists(base + ".bmp"));
}

TEST_F(SnapshotFilesTest, AFileOfAnotherKindWithTheNameIsKept) {
  // Someone's own file that happens to carry the snapshot's name.
  const std::string base = Base("P0101000000");
  {
    std::FILE* f = std::fopen((base + ".raw").c_str(), "wb");
    std::fputs("notes", f);
    std::fclose(f);
  }
  const TestPicture picture(8, 8);
  ASSERT_EQ(WriteSnapshot(base, vireo::camsdk::kSnapRaw, 90, picture.Image()), 1);
  EXPECT_EQ(fs::file_size(base + ".raw"), 5u);
  EXPECT_EQ(vireo::testing::ReadWholeFile(base + "_1.raw"), picture.raw);
}

TEST_F(SnapshotFilesTest, NothingIsWrittenForAnEmptyMaskOrAMissingFolder) {
  const TestPicture picture(8, 8);
  EXPECT_EQ(WriteSnapshot(Base("none"), 0, 90, picture.Image()), 0);
  EXPECT_EQ(WriteSnapshot(Base("none"), 0xF0, 90, picture.Image()), 0);
  EXPECT_TRUE(fs::is_empty(dir_));
  EXPECT_EQ(WriteSnapshot((dir_ / "missing" / "P1").string(), 0x0F, 90, picture.Image()), 0);
  // Backslashes, as a Windows program builds its paths, work too.
  std::string windowsPath = Base("P2");
  windowsPath[windowsPath.rfind('/')] = '\\';
  EXPECT_EQ(WriteSnapshot(windowsPath, vireo::camsdk::kSnapBmp, 90, picture.Image()), 1);
  EXPECT_TRUE(fs::exists(Base("P2") + ".bmp"));
}

}  // namespace
