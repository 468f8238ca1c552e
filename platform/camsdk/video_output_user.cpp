// The camera library's windows through USER and GDI.
#include <windows.h>
#include <wingdi.h>

#include <cstring>
#include <vector>

#include "video_output.h"

namespace vireo::camsdk {

void DrawFrame(HWND window, const BYTE* bgr, int width, int height) {
  if (window == NULL || bgr == nullptr || width <= 0 || height <= 0 || !IsWindow(window)) return;
  // A device-independent bitmap's rows end on four-byte boundaries; the
  // sensor's sizes already do, a region of another width is repacked.
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  const size_t stride = (rowBytes + 3) & ~static_cast<size_t>(3);
  const BYTE* bits = bgr;
  // thread_local lets each drawing thread reuse one repacking buffer instead of allocating a new
  // one for every frame.
  thread_local std::vector<BYTE> padded;
  if (stride != rowBytes) {
    // Example: width 642 gives 1926 row bytes and a stride of 1928, with two zero bytes after each
    // row.
    padded.assign(stride * height, 0);
    for (int row = 0; row < height; ++row) {
      std::memcpy(&padded[stride * row], bgr + rowBytes * row, rowBytes);
    }
    bits = padded.data();
  }
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(stride * height);

  RECT client;
  if (!GetClientRect(window, &client)) return;
  HDC dc = GetDC(window);
  if (dc == NULL) return;
  // COLORONCOLOR drops rows and columns when shrinking instead of blending them. The previous mode
  // is restored so the window's DC is left as it was found.
  const int previous = SetStretchBltMode(dc, COLORONCOLOR);
  // The whole frame is stretched over the full client area, so the aspect ratio follows the
  // window, not the frame.
  StretchDIBits(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, 0, width,
                height, bits, &info, DIB_RGB_COLORS, SRCCOPY);
  SetStretchBltMode(dc, previous);
  ReleaseDC(window, dc);
}

void PostNotification(HWND window, UINT message, LPARAM lParam) {
  if (window == NULL || message == 0) return;
  // wParam is always 0; only lParam carries the caller's value.
  PostMessageA(window, message, 0, lParam);
}

}  // namespace vireo::camsdk
