// Drawing onto window surfaces: StretchDIBits with bottom-up, padded 24-bit
// frames scaled to any size, stretch modes, FillRect with system colours,
// icons; the save-file dialog answered from a script; screen metrics.
#include <commdlg.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "dialog_fixture.h"

namespace vireo::user_test {
namespace {

using vireo::testing::SurfacePixel;

// A width × height 24-bit bottom-up frame whose pixel (x, y) (y from the
// top of the picture) has red = x, green = y, blue = 0x5A; rows padded to 4.
std::vector<BYTE> Frame(int width, int height, BITMAPINFO* info) {
  // Rows round 3 × width up to a multiple of 4: width 31 gives 93 bytes padded to 96, width 64
  // gives exactly 192.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  std::vector<BYTE> bits(stride * height, 0xEE);  // padding bytes stay 0xEE
  for (int y = 0; y < height; ++y) {
    // Row y from the top is stored at height - 1 - y, since a positive biHeight makes the bitmap
    // bottom-up; y = 0 is the last row in memory.
    BYTE* row = bits.data() + stride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      // Each pixel is stored blue, green, red; the casts would wrap above 255, which the frames
      // here never reach.
      row[3 * x + 0] = 0x5A;
      row[3 * x + 1] = static_cast<BYTE>(y);
      row[3 * x + 2] = static_cast<BYTE>(x);
    }
  }
  *info = BITMAPINFO{};
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 24;
  return bits;
}

// Packs 0x00RRGGBB, the layout SurfacePixel is compared in; a COLORREF is the other way round,
// hence the GetRValue repacking below.
std::uint32_t Pixel(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
         static_cast<std::uint32_t>(b);
}

TEST_F(DialogTest, StretchDIBitsScalesBottomUpPaddedFramesOntoTheSurface) {
  Open();
  HWND preview = Item(kOwnerDraw);
  ASSERT_TRUE(SetWindowPos(preview, nullptr, 0, 0, 64, 48, SWP_NOMOVE | SWP_NOZORDER));
  struct Case {
    int width, height;  // source frame (odd widths have padded rows)
  };
  // Same size, an odd width with padded rows, a halving, and a frame stretched across and squeezed
  // down.
  for (Case c : {Case{64, 48}, Case{31, 17}, Case{128, 96}, Case{7, 200}}) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    BITMAPINFO info;
    std::vector<BYTE> bits = Frame(c.width, c.height, &info);
    HDC dc = GetDC(preview);
    int previous = SetStretchBltMode(dc, COLORONCOLOR);
    // BLACKONWHITE is expected as the mode of a fresh DC, and setting it back returns
    // COLORONCOLOR.
    EXPECT_EQ(previous, BLACKONWHITE);
    // The result is the number of source scan lines drawn, here the full frame height.
    EXPECT_EQ(StretchDIBits(dc, 0, 0, 64, 48, 0, 0, c.width, c.height, bits.data(), &info,
                            DIB_RGB_COLORS, SRCCOPY),
              c.height);
    EXPECT_EQ(SetStretchBltMode(dc, previous), COLORONCOLOR);
    ReleaseDC(preview, dc);
    // Every target pixel shows the source pixel under its centre.
    for (int y = 0; y < 48; y += 5) {
      for (int x = 0; x < 64; x += 7) {
        // Source sample under the target pixel's centre: for the 31 × 17 frame at x = 7, y = 5
        // this is 15 × 31 / 128 = 3 and 11 × 17 / 96 = 1.
        int sx = (2 * x + 1) * c.width / (2 * 64);
        int sy = (2 * y + 1) * c.height / (2 * 48);
        ASSERT_EQ(SurfacePixel(preview, x, y), Pixel(sx, sy, 0x5A)) << x << ", " << y;
      }
    }
    // The last row and column reach the far edges of the picture, upright.
    int lastX = (2 * 63 + 1) * c.width / 128, lastY = (2 * 47 + 1) * c.height / 96;
    EXPECT_EQ(SurfacePixel(preview, 63, 47), Pixel(lastX, lastY, 0x5A));
    EXPECT_GE(lastX, c.width - 1 - c.width / 64);
    EXPECT_GE(lastY, c.height - 1 - c.height / 48);
  }
}

TEST_F(DialogTest, StretchDIBitsClipsAndRejectsWhatItCannotDraw) {
  Open();
  HWND preview = Item(kOwnerDraw);
  SetWindowPos(preview, nullptr, 0, 0, 20, 10, SWP_NOMOVE | SWP_NOZORDER);
  BITMAPINFO info;
  std::vector<BYTE> bits = Frame(40, 40, &info);
  HDC dc = GetDC(preview);
  // Larger than the window: drawn clipped, nothing outside the surface.
  EXPECT_EQ(StretchDIBits(dc, -10, -10, 40, 40, 0, 0, 40, 40, bits.data(), &info, DIB_RGB_COLORS,
                          SRCCOPY),
            40);
  // At 1:1 scale from -10, -10 the client's origin shows source pixel (10, 10).
  EXPECT_EQ(SurfacePixel(preview, 0, 0), Pixel(10, 10, 0x5A));
  BITMAPINFO rle = info;
  rle.bmiHeader.biCompression = BI_RLE8;
  // An RLE8 compression tag on a 24-bit uncompressed frame is refused with 0.
  EXPECT_EQ(
      StretchDIBits(dc, 0, 0, 20, 10, 0, 0, 40, 40, bits.data(), &rle, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 20, 10, 0, 0, 40, 40, nullptr, &info, DIB_RGB_COLORS, SRCCOPY),
            0);
  ReleaseDC(preview, dc);
  EXPECT_EQ(
      StretchDIBits(dc, 0, 0, 20, 10, 0, 0, 40, 40, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY), 0)
      << "a released DC draws nothing";
}

TEST_F(DialogTest, FillRectAndIconsDrawTheirColours) {
  Open();
  HWND preview = Item(kOwnerDraw);
  SetWindowPos(preview, nullptr, 0, 0, 64, 48, SWP_NOMOVE | SWP_NOZORDER);
  HDC dc = GetDC(preview);
  RECT all{0, 0, 64, 48};
  EXPECT_TRUE(FillRect(dc, &all, GetSysColorBrush(COLOR_APPWORKSPACE)));
  COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  EXPECT_EQ(SurfacePixel(preview, 10, 10),
            Pixel(GetRValue(workspace), GetGValue(workspace), GetBValue(workspace)));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT part{4, 4, 8, 8};
  FillRect(dc, &part, red);
  EXPECT_EQ(SurfacePixel(preview, 4, 4), Pixel(255, 0, 0));
  // FillRect leaves out the right and bottom edges, so {4, 4, 8, 8} paints 4 to 7 and (8, 8) keeps
  // the workspace colour.
  EXPECT_EQ(SurfacePixel(preview, 8, 8), SurfacePixel(preview, 10, 10)) << "right/bottom excluded";
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(255, 0, 0));
  DeleteObject(red);
  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  ASSERT_NE(icon, nullptr);
  // With SM_CXICON at 32 the icon covers 16 to 47 across and 8 to 39 down, so (32, 24) is its
  // centre and (16, 8) its top-left corner.
  EXPECT_TRUE(DrawIcon(dc, 16, 8, icon));
  EXPECT_NE(SurfacePixel(preview, 32, 24), SurfacePixel(preview, 10, 10)) << "icon centre drawn";
  EXPECT_EQ(SurfacePixel(preview, 16, 8), SurfacePixel(preview, 10, 10))
      << "transparent corner leaves the background";
  ReleaseDC(preview, dc);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
}

TEST_F(DialogTest, ScreenMetricsAndWorkAreaAreConfigurable) {
  vireo::testing::SetScreenMetrics(1024, 768, RECT{0, 0, 1024, 728});
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_EQ(work.bottom, 728);
  // Dialog 502 has DS_CENTER, so it is centred in the 728-pixel work area rather than the
  // 768-pixel screen.
  HWND centred = CreateDialogParamA(instance_, MAKEINTRESOURCEA(502), nullptr, LoggingProc, 0);
  RECT r;
  GetWindowRect(centred, &r);
  EXPECT_EQ(r.top, (728 - (r.bottom - r.top)) / 2);
  DestroyWindow(centred);
  // TearDown does not touch the screen metrics, so the test itself sets 1920 × 1080 with a
  // 1040-pixel work area before ending.
  vireo::testing::SetScreenMetrics(1920, 1080, RECT{0, 0, 1920, 1040});
}

TEST_F(DialogTest, SaveFileDialogAppliesItsFlagsToTheScriptedAnswer) {
  namespace fs = std::filesystem;
  // The process id keeps concurrent runs from sharing a folder.
  fs::path folder =
      fs::temp_directory_path() / ("vireo-user-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(folder);
  // An existing taken.bmp makes the second answer, once bmp is appended, hit OFN_OVERWRITEPROMPT.
  std::ofstream(folder / "taken.bmp") << "x";
  char file[MAX_PATH] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  // Pairs of description and pattern ended by an empty string, which the record shows split into
  // four entries.
  ofn.lpstrFilter = "Image Files\0*.bmp\0All Files\0*.*\0\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrTitle = "Save Image File";
  ofn.lpstrDefExt = "bmp";
  ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOREADONLYRETURN;

  // Missing folder: refused with a message, then an existing file: the
  // overwrite prompt says No, then a new name without extension.
  vireo::testing::ScriptFileDialogAnswers({(folder / "missing" / "a.bmp").string(),
                                           (folder / "taken").string(),
                                           (folder / "shot").string()});
  // IDOK dismisses the OFN_PATHMUSTEXIST refusal and IDNO declines the overwrite, so the dialog
  // takes the third answer, to which lpstrDefExt adds ".bmp".
  vireo::testing::ScriptMessageBoxAnswers({IDOK, IDNO});
  ASSERT_TRUE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(std::string(file), (folder / "shot.bmp").string());
  // nFileOffset indexes the file name inside the returned path.
  EXPECT_EQ(std::string(file + ofn.nFileOffset), "shot.bmp");
  auto boxes = vireo::testing::TakeMessageBoxRecords();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Save Image File");
  EXPECT_EQ(boxes[1].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  auto records = vireo::testing::TakeFileDialogRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].filter,
            (std::vector<std::string>{"Image Files", "*.bmp", "All Files", "*.*"}));
  EXPECT_EQ(records[0].defaultExtension, "bmp");

  // Cancel (no answer left) returns FALSE with no error.
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // A buffer too small for the path.
  char tiny[4];
  ofn.lpstrFile = tiny;
  // Four bytes cannot hold any of these paths, so the call fails with FNERR_BUFFERTOOSMALL.
  ofn.nMaxFile = sizeof tiny;
  vireo::testing::ScriptFileDialogAnswers({(folder / "long-name").string()});
  EXPECT_FALSE(GetSaveFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  fs::remove_all(folder);
}

TEST_F(DialogTest, RegisteredMessagesAreStableAndInTheirRange) {
  UINT id = RegisterWindowMessageA("UserDefMsg");
  // Registered messages take ids from 0xC000 to 0xFFFF; an empty name gets 0 below.
  EXPECT_GE(id, 0xC000u);
  EXPECT_LE(id, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageA("userdefmsg"), id) << "names match case-insensitively";
  EXPECT_NE(RegisterWindowMessageA("AnotherMessage"), id);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  // Another process, registering other names first, gets the same id.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child registers other names first, so an equal id shows that ids follow the name, not the
  // order of registration, across processes.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RegisterWindowMessageA("Zeta");
    RegisterWindowMessageA("Another");
    UINT there = RegisterWindowMessageA("UserDefMsg");
    ssize_t written = write(fds[1], &there, sizeof there);
    // _exit leaves the forked copy without running the test framework's exit handlers and
    // destructors; the exit code says whether the whole id was written.
    _exit(written == sizeof there ? 0 : 1);
  }
  UINT there = 0;
  EXPECT_EQ(read(fds[0], &there, sizeof there), static_cast<ssize_t>(sizeof there));
  int status = 0;
  waitpid(child, &status, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(there, id);
}

}  // namespace
}  // namespace vireo::user_test
