// Image information and the three transfers: the same picture whichever
// way it travels, the RGB/BGR option, the BMP file's fields, the memory
// transfer's grown buffer and strips, and what a vanished camera gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/twain/twain_fixture.h"
#include "twain.h"

namespace vireo::twain_test {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr DWORD kImageBytes = kWidth * kHeight * 3;

template <typename T>
T At(const BYTE* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

class TransferTest : public TwainFixture {
 protected:
  // A steady picture: no noise and a fixed exposure, so every frame of the
  // preview is the same and transfers can be compared with each other.
  void SetUp() override {
    TwainFixture::SetUp();
    vireo::sim::SimCamera::Default().SetNoise(false);
    StoreSetting("eVireoSize", 2);
    StoreSetting("AutoExposure", 0);
  }

  void StartTransfers(DWORD bgr) {
    StoreSetting("BGR", bgr);
    OpenSource();
    ASSERT_EQ(Enable(false), TWRC_SUCCESS);
  }

  // The pixels of a native transfer, its header checked.
  std::vector<BYTE> NativePixels() {
    HGLOBAL bitmap = NativeTransfer();
    EXPECT_NE(bitmap, nullptr);
    if (bitmap == nullptr) return {};
    EXPECT_EQ(GlobalSize(bitmap), 40 + kImageBytes);
    const BYTE* at = static_cast<const BYTE*>(GlobalLock(bitmap));
    EXPECT_EQ(At<DWORD>(at, 0), 40u);
    EXPECT_EQ(At<LONG>(at, 4), kWidth);
    EXPECT_EQ(At<LONG>(at, 8), kHeight);
    EXPECT_EQ(At<WORD>(at, 12), 1);
    EXPECT_EQ(At<WORD>(at, 14), 24);
    EXPECT_EQ(At<DWORD>(at, 16), 0u);
    EXPECT_EQ(At<DWORD>(at, 20), kImageBytes);
    std::vector<BYTE> pixels(at + 40, at + 40 + kImageBytes);
    GlobalUnlock(bitmap);
    GlobalFree(bitmap);
    EndTransfer();
    return pixels;
  }

  void EndTransfer() {
    TW_PENDINGXFERS pending{5, {0}};
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    EXPECT_EQ(Value(pending.Count), 0);
  }

  // Waits until two native transfers agree: the exposure has settled.
  std::vector<BYTE> SteadyPixels() {
    std::vector<BYTE> last = NativePixels();
    for (int i = 0; i < 50; ++i) {
      std::vector<BYTE> next = NativePixels();
      if (next == last) return next;
      last = std::move(next);
    }
    ADD_FAILURE() << "the preview never settled";
    return last;
  }
};

TEST_F(TransferTest, NativeMemoryAndFileTransfersCarryTheSamePicture) {
  StartTransfers(1);
  const std::vector<BYTE> native = SteadyPixels();
  ASSERT_EQ(native.size(), kImageBytes);

  TW_IMAGEINFO info{};
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
  EXPECT_EQ(Value(info.ImageWidth), kWidth);
  EXPECT_EQ(Value(info.ImageLength), kHeight);
  EXPECT_EQ(Value(info.SamplesPerPixel), 3);
  EXPECT_EQ(Value(info.BitsPerPixel), 24);
  EXPECT_EQ(Value(info.PixelType), TWPT_RGB);
  EXPECT_EQ(Value(info.XResolution.Whole), 0);

  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(Value(setup.Preferred), kImageBytes);
  EXPECT_EQ(Value(setup.MinBufSize), kImageBytes);

  // Memory: an application's global block of 1024 bytes is grown.
  HGLOBAL block = GlobalAlloc(GHND, 1024);
  TW_IMAGEMEMXFER xfer{};
  xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
  xfer.Memory.Length = 1024;
  xfer.Memory.TheMem = GlobalLock(block);
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer), TWRC_XFERDONE);
  EXPECT_EQ(Value(xfer.Memory.Length), kImageBytes);
  EXPECT_EQ(Value(xfer.BytesWritten), kImageBytes);
  EXPECT_EQ(Value(xfer.BytesPerRow), static_cast<TW_UINT32>(kWidth * 3));
  EXPECT_EQ(Value(xfer.Rows), static_cast<TW_UINT32>(kHeight));
  EXPECT_EQ(GlobalSize(GlobalHandle(xfer.Memory.TheMem)), kImageBytes);
  const BYTE* memory = static_cast<const BYTE*>(xfer.Memory.TheMem);
  EXPECT_TRUE(std::vector<BYTE>(memory, memory + kImageBytes) == native);
  GlobalUnlock(GlobalHandle(xfer.Memory.TheMem));
  GlobalFree(GlobalHandle(xfer.Memory.TheMem));
  EndTransfer();

  // Memory into a buffer of the application's own: strips of whole rows.
  std::vector<BYTE> strips(kImageBytes);
  std::vector<BYTE> buffer(kWidth * 3 * 100 + 17);
  TW_UINT16 rc = TWRC_SUCCESS;
  int calls = 0;
  do {
    TW_IMAGEMEMXFER strip{};
    strip.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    strip.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    strip.Memory.TheMem = buffer.data();
    rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
    ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc;
    EXPECT_EQ(Value(strip.Rows), std::min<TW_UINT32>(100, kHeight - strip.YOffset));
    std::memcpy(strips.data() + strip.YOffset * kWidth * 3, buffer.data(), strip.BytesWritten);
    ++calls;
  } while (rc == TWRC_SUCCESS);
  EXPECT_EQ(calls, 5);
  EXPECT_TRUE(strips == native);
  EndTransfer();

  // File: a new name in an existing folder is created empty, then filled.
  const std::string path =
      (std::filesystem::path(vireo::testing::PlatformRoot()) / "scan.bmp").string();
  std::filesystem::remove(path);  // an earlier pass of a repeated run wrote it
  TW_SETUPFILEXFER file{};
  std::strcpy(file.FileName, path.c_str());
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &file), TWRC_SUCCESS);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_XFERDONE);
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bmp.size(), 921654u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(At<DWORD>(bmp.data(), 2), 921654u);
  EXPECT_EQ(At<DWORD>(bmp.data(), 6), 0u);
  EXPECT_EQ(At<DWORD>(bmp.data(), 10), 54u);
  EXPECT_EQ(At<DWORD>(bmp.data(), 14), 40u);
  EXPECT_EQ(At<LONG>(bmp.data(), 18), kWidth);
  EXPECT_EQ(At<LONG>(bmp.data(), 22), kHeight);
  EXPECT_EQ(At<WORD>(bmp.data(), 28), 24);
  EXPECT_EQ(At<DWORD>(bmp.data(), 34), kImageBytes);
  EXPECT_TRUE(std::vector<BYTE>(bmp.begin() + 54, bmp.end()) == native);
  EndTransfer();
}

TEST_F(TransferTest, RgbBgrOptionTurnsThePictureOverAndSwapsRedAndBlue) {
  StartTransfers(0);
  const std::vector<BYTE> plain = SteadyPixels();
  ASSERT_EQ(plain.size(), kImageBytes);
  Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_);
  CloseSource();

  StartTransfers(1);
  const std::vector<BYTE> swapped = SteadyPixels();
  ASSERT_EQ(swapped.size(), kImageBytes);
  const size_t row = kWidth * 3;
  bool same = true;
  for (int y = 0; y < kHeight && same; ++y) {
    const BYTE* from = plain.data() + (kHeight - 1 - y) * row;
    const BYTE* to = swapped.data() + y * row;
    for (int x = 0; x < kWidth; ++x) {
      same = same && to[3 * x] == from[3 * x + 2] && to[3 * x + 1] == from[3 * x + 1] &&
             to[3 * x + 2] == from[3 * x];
    }
  }
  EXPECT_TRUE(same);
  // Not a picture that reads the same upside down: the comparison above
  // could not pass by accident.
  bool symmetric = true;
  for (int y = 0; y < kHeight / 2 && symmetric; ++y) {
    symmetric =
        std::memcmp(plain.data() + y * row, plain.data() + (kHeight - 1 - y) * row, row) == 0;
  }
  EXPECT_FALSE(symmetric);
}

TEST_F(TransferTest, NoFrameNoTransfer) {
  vireo::sim::SimCamera::Default().Unplug();
  StartTransfers(1);
  TW_HANDLE bitmap = nullptr;
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(bitmap, nullptr);
  TW_IMAGEINFO info{};
  ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);  // still 6
  EXPECT_EQ(Value(info.ImageWidth), 0);
  TW_SETUPMEMXFER setup{};
  ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup), TWRC_SUCCESS);
  EXPECT_EQ(Value(setup.MinBufSize), 16384u);
  EXPECT_EQ(Value(setup.MaxBufSize), 65535u);
  EXPECT_EQ(Value(setup.Preferred), 65535u);
}

TEST_F(TransferTest, UnplugDuringPreviewEndsInAClearError) {
  StartTransfers(1);
  ASSERT_EQ(NativePixels().size(), kImageBytes);
  vireo::sim::SimCamera::Default().Unplug();
  // Transfers go on from the last frame until the preview notices; then
  // they fail with a condition code, never with an empty picture.
  TW_UINT16 rc = TWRC_XFERDONE;
  for (int i = 0; i < 1000 && rc == TWRC_XFERDONE; ++i) {
    TW_HANDLE bitmap = nullptr;
    rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
    if (rc == TWRC_XFERDONE) {
      EXPECT_EQ(GlobalSize(bitmap), 40 + kImageBytes);
      GlobalFree(bitmap);
      EndTransfer();
      Sleep(10);
    }
  }
  EXPECT_EQ(rc, TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_), TWRC_SUCCESS);
}

// The preview's failure, once the hidden dialog has handled it: the message
// boxes shown meanwhile.
std::vector<vireo::testing::MessageBoxRecord> PumpUntilPreviewFails() {
  std::vector<vireo::testing::MessageBoxRecord> boxes;
  for (int i = 0; i < 2000 && boxes.empty(); ++i) {
    vireo::testing::ProcessPendingMessages();
    for (auto& record : vireo::testing::TakeMessageBoxRecords()) boxes.push_back(record);
    if (boxes.empty()) Sleep(5);
  }
  return boxes;
}

// A memory transfer in strips keeps the picture it took with the first
// strip: the camera pulled out between strips neither cuts nor mixes it.
TEST_F(TransferTest, UnplugBetweenStripsCompletesThePictureTakenFirst) {
  StartTransfers(1);
  const std::vector<BYTE> steady = SteadyPixels();
  ASSERT_EQ(steady.size(), kImageBytes);
  std::vector<BYTE> picture(kImageBytes);
  std::vector<BYTE> buffer(kWidth * 3 * 100);
  TW_UINT16 rc = TWRC_SUCCESS;
  int strips = 0;
  do {
    TW_IMAGEMEMXFER strip{};
    strip.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    strip.Memory.Length = static_cast<TW_UINT32>(buffer.size());
    strip.Memory.TheMem = buffer.data();
    rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
    ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE) << rc << " at strip " << strips;
    std::memcpy(picture.data() + strip.YOffset * kWidth * 3, buffer.data(), strip.BytesWritten);
    if (++strips == 1) {
      vireo::sim::SimCamera::Default().Unplug();
      const auto boxes = PumpUntilPreviewFails();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Failed to preview Vireo!");
    }
  } while (rc == TWRC_SUCCESS);
  EXPECT_EQ(strips, 5);
  EXPECT_TRUE(picture == steady);
  EndTransfer();
  // The next picture has no camera behind it.
  TW_HANDLE bitmap = nullptr;
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
  EXPECT_EQ(bitmap, nullptr);
  EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_), TWRC_SUCCESS);
}

// The camera pulled out by another hand while the application transfers
// picture after picture, at a moment it does not choose: every transfer
// either delivers a whole picture or fails with TWCC_OPERATIONERROR; none
// hangs or delivers part of one, the dialog reports the failure once, and
// the source closes normally.
TEST_F(TransferTest, UnplugWhileTransfersRunGivesWholePicturesOrAClearError) {
  auto& camera = vireo::sim::SimCamera::Default();
  for (const bool native : {true, false}) {
    SCOPED_TRACE(native ? "native" : "memory");
    camera.Attach();
    StartTransfers(1);
    ASSERT_EQ(NativePixels().size(), kImageBytes);  // the preview runs
    vireo::testing::TakeMessageBoxRecords();
    std::atomic<int> started{0};
    std::thread puller([&] {
      while (started.load() < 3) std::this_thread::yield();
      camera.Unplug();
    });
    TW_UINT16 rc = TWRC_XFERDONE;
    int whole = 0;
    std::vector<vireo::testing::MessageBoxRecord> boxes;
    for (int i = 0; i < 2000 && rc == TWRC_XFERDONE; ++i) {
      ++started;
      if (native) {
        TW_HANDLE bitmap = nullptr;
        rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
        if (rc == TWRC_XFERDONE) {
          EXPECT_EQ(GlobalSize(bitmap), 40 + kImageBytes);
          const BYTE* at = static_cast<const BYTE*>(GlobalLock(bitmap));
          EXPECT_EQ(At<LONG>(at, 4), kWidth);
          EXPECT_EQ(At<LONG>(at, 8), kHeight);
          GlobalUnlock(bitmap);
          GlobalFree(bitmap);
        } else {
          EXPECT_EQ(bitmap, nullptr);
        }
      } else {
        HGLOBAL block = GlobalAlloc(GHND, kImageBytes);
        TW_IMAGEMEMXFER xfer{};
        xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        xfer.Memory.Length = kImageBytes;
        xfer.Memory.TheMem = GlobalLock(block);
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
        if (rc == TWRC_XFERDONE) {
          EXPECT_EQ(Value(xfer.BytesWritten), kImageBytes);
          EXPECT_EQ(Value(xfer.Rows), static_cast<TW_UINT32>(kHeight));
        }
        GlobalUnlock(block);
        GlobalFree(block);
      }
      if (rc == TWRC_XFERDONE) {
        ++whole;
        EndTransfer();
      }
      vireo::testing::ProcessPendingMessages();
      for (auto& record : vireo::testing::TakeMessageBoxRecords()) boxes.push_back(record);
      Sleep(5);
    }
    puller.join();
    EXPECT_EQ(rc, TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    EXPECT_GE(whole, 2) << "transfers before the camera went";
    // The dialog's loop handles the preview's failure once.
    if (boxes.empty()) boxes = PumpUntilPreviewFails();
    for (auto& record : vireo::testing::TakeMessageBoxRecords()) boxes.push_back(record);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to preview Vireo!");
    EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_), TWRC_SUCCESS);
    CloseSource();
  }
}

TEST_F(TransferTest, SetupFileRefusesAFolderThatDoesNotExist) {
  StartTransfers(1);
  TW_SETUPFILEXFER file{};
  std::strcpy(
      file.FileName,
      (std::filesystem::path(vireo::testing::PlatformRoot()) / "missing" / "a.bmp").c_str());
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &file), TWRC_FAILURE);
  // A name that fills all 256 bytes without a terminator is cut, not
  // over-read.
  std::memset(file.FileName, 'a', sizeof file.FileName);
  const std::string missing =
      (std::filesystem::path(vireo::testing::PlatformRoot()) / "missing" / "").string();
  std::memcpy(file.FileName, missing.data(), missing.size());
  EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &file), TWRC_FAILURE);
  // Without a file set, the file transfer has nowhere to write.
  ASSERT_EQ(NativePixels().size(), kImageBytes);
  EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
  EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
}

}  // namespace
}  // namespace vireo::twain_test
