// Drawing: update regions and WM_PAINT, device contexts onto window
// surfaces, StretchDIBits, brushes, system colours and metrics, icons,
// bitmaps, menus and rectangle helpers.
#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>

#include "user_internal.h"
#include "vireo/testing/user_testing.h"

namespace vireo::user {

namespace {

// Per-DC state recorded by GetDC. brush holds whatever SelectObject last stored, of any kind, and
// PatBlt reads it. The colours and background mode are only stored and handed back by their Set
// functions.
struct DeviceContext {
  HWND hwnd = nullptr;
  int stretchMode = BLACKONWHITE;
  HGDIOBJ brush = nullptr;
  COLORREF background = RGB(255, 255, 255);
  COLORREF textColor = RGB(0, 0, 0);
  int backgroundMode = OPAQUE;
};

// Pixels are row-major with width × height entries; Blend draws row 0 at the top.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

struct FontInfo {
  std::string face;
  int pointSize = 0;
};

struct MenuItem {
  UINT flags;
  UINT_PTR id;
  std::string text;
};

// All GDI tables share one mutex. Every handle created here comes from the single counter next, so
// a brush, bitmap, icon, font, menu and DC never share a value.
struct Gdi {
  std::mutex mutex;
  std::unordered_map<HDC, DeviceContext> dcs;
  std::unordered_map<HBRUSH, COLORREF> brushes;
  std::unordered_map<HICON, Image> icons;
  std::unordered_map<HBITMAP, Image> bitmaps;
  std::unordered_map<HFONT, FontInfo> fonts;
  std::unordered_map<HMENU, std::vector<MenuItem>> menus;
  // Handles step by 4 from a start above both the COLOR_x + 1 values and the reserved range
  // kSysBrushBase to kSysBrushBase + 0xFFF, so BrushColor and FillRect never confuse a created
  // handle with those.
  uintptr_t next = 0x200000;
  int screenWidth = 1920;
  int screenHeight = 1080;
  RECT workArea{0, 0, 1920, 1040};
};

Gdi& G() {
  // Allocated once and never freed, so the tables stay valid for GDI calls made while the process
  // exits.
  static auto* gdi = new Gdi;
  return *gdi;
}

template <typename H>
H NewHandle() {
  H h = reinterpret_cast<H>(G().next);
  G().next += 4;
  return h;
}

// Fixed classic palette (COLORREF, 0x00BBGGRR).
COLORREF SystemColor(int index) {
  // Any index not listed, including negative ones, gives 0, which is black.
  switch (index) {
    case COLOR_SCROLLBAR:
      return RGB(200, 200, 200);
    case COLOR_BACKGROUND:
      return RGB(0, 78, 152);
    case COLOR_ACTIVECAPTION:
      return RGB(153, 180, 209);
    case COLOR_INACTIVECAPTION:
      return RGB(191, 205, 219);
    case COLOR_MENU:
      return RGB(240, 240, 240);
    case COLOR_WINDOW:
      return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME:
      return RGB(100, 100, 100);
    case COLOR_MENUTEXT:
      return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT:
      return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT:
      return RGB(0, 0, 0);
    case COLOR_ACTIVEBORDER:
      return RGB(180, 180, 180);
    case COLOR_INACTIVEBORDER:
      return RGB(244, 247, 252);
    case COLOR_APPWORKSPACE:
      return RGB(171, 171, 171);
    case COLOR_HIGHLIGHT:
      return RGB(0, 120, 215);
    case COLOR_HIGHLIGHTTEXT:
      return RGB(255, 255, 255);
    case COLOR_BTNFACE:
      return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
      return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
      return RGB(109, 109, 109);
    case COLOR_BTNTEXT:
      return RGB(0, 0, 0);
    case COLOR_INACTIVECAPTIONTEXT:
      return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT:
      return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW:
      return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
      return RGB(227, 227, 227);
    case COLOR_INFOTEXT:
      return RGB(0, 0, 0);
    case COLOR_INFOBK:
      return RGB(255, 255, 225);
    default:
      return 0;
  }
}

// System colour brushes are the small values COLOR_x + 1 (as class
// backgrounds are written) offset into a reserved range.
constexpr uintptr_t kSysBrushBase = 0x1000;

// The DC's state is copied under G().mutex, and the window is looked up only after that lock is
// released, so the two locks are not held together. An unknown DC gives null.
std::shared_ptr<Window> DcWindow(HDC dc, DeviceContext* copy = nullptr) {
  HWND hwnd;
  {
    std::lock_guard lock(G().mutex);
    auto it = G().dcs.find(dc);
    if (it == G().dcs.end()) return nullptr;
    hwnd = it->second.hwnd;
    if (copy != nullptr) *copy = it->second;
  }
  return FindWindowState(hwnd);
}

// Runs `draw(pixels, width, height)` (or `draw(window, pixels, width, height)`)
// on the DC's surface under the table lock.
template <typename Draw>
bool DrawOn(HDC dc, const RECT& changed, Draw draw) {
  // The surface is written under TableLock. NotifySurface runs after the lock is released and
  // receives the caller's unclipped rectangle. The result is false, and nothing is drawn, when the
  // DC has no live window.
  DeviceContext info;
  auto w = DcWindow(dc, &info);
  if (!w) return false;
  {
    std::lock_guard lock(TableLock());
    // The overload is picked at compile time from the lambda's parameters; StretchDIBits uses the
    // Window& form so that it can count pictures drawn.
    if constexpr (std::is_invocable_v<Draw, Window&, std::uint32_t*, int, int>) {
      draw(*w, w->surface.data(), w->surfaceWidth, w->surfaceHeight);
    } else {
      draw(w->surface.data(), w->surfaceWidth, w->surfaceHeight);
    }
  }
  NotifySurface(w->hwnd, changed);
  return true;
}

void Fill(std::uint32_t* pixels, int width, int height, RECT r, std::uint32_t value) {
  // Clips to the surface. For example, {-5, 0, 10, 2} on a surface 8 wide fills columns 0 to 7 of
  // rows 0 and 1.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, width);
  r.bottom = std::min<LONG>(r.bottom, height);
  for (LONG y = r.top; y < r.bottom; ++y) {
    std::fill(pixels + static_cast<size_t>(y) * width + r.left,
              pixels + static_cast<size_t>(y) * width + r.right, value);
  }
}

// Copies the image with its top-left corner at (x0, y0) and skips pixels that fall off the
// surface. The alpha byte is dropped on write. With useAlpha, alpha 0 is fully transparent and any
// other alpha is fully opaque; nothing is mixed.
void Blend(std::uint32_t* pixels, int width, int height, int x0, int y0, const Image& image,
           bool useAlpha) {
  for (int y = 0; y < image.height; ++y) {
    int ty = y0 + y;
    if (ty < 0 || ty >= height) continue;
    for (int x = 0; x < image.width; ++x) {
      int tx = x0 + x;
      if (tx < 0 || tx >= width) continue;
      std::uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
      if (useAlpha && (p >> 24) == 0) continue;
      pixels[static_cast<size_t>(ty) * width + tx] = p & 0x00FFFFFFu;
    }
  }
}

Image MakeStockIcon(UINT id) {
  // A 32 × 32 icon, transparent except for a solid disc of radius 15 around (16, 16), since 15² =
  // 225. The id picks the colour, and other ids in range keep the default.
  Image icon;
  icon.width = 32;
  icon.height = 32;
  icon.pixels.assign(32 * 32, 0);
  std::uint32_t color = 0xFF3070C0u;
  if (id == 32513) color = 0xFFD02020u;  // hand / error
  if (id == 32515) color = 0xFFE0C020u;  // exclamation / warning
  if (id == 32514) color = 0xFF2060D0u;  // question
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      int dx = x - 16, dy = y - 16;
      if (dx * dx + dy * dy <= 225) icon.pixels[static_cast<size_t>(y) * 32 + x] = color;
    }
  }
  return icon;
}

}  // namespace

// Reorders COLORREF 0x00BBGGRR into the surface's 0x00RRGGBB form. For example, RGB(255, 0, 0),
// stored as 0x0000FF, becomes 0xFF0000.
std::uint32_t ToPixel(COLORREF c) {
  return (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// Values 1 to 31 are class-background brushes (COLOR_x + 1), so (HBRUSH)(COLOR_BTNFACE + 1) gives
// RGB(240, 240, 240). Values from kSysBrushBase come from GetSysColorBrush. Null, deleted, unknown
// and NULL_BRUSH handles all give white.
COLORREF BrushColor(HBRUSH brush) {
  auto value = reinterpret_cast<uintptr_t>(brush);
  if (value >= 1 && value <= 31) return SystemColor(static_cast<int>(value - 1));
  if (value >= kSysBrushBase && value < kSysBrushBase + 32) {
    return SystemColor(static_cast<int>(value - kSysBrushBase));
  }
  std::lock_guard lock(G().mutex);
  auto it = G().brushes.find(brush);
  return it != G().brushes.end() ? it->second : RGB(255, 255, 255);
}

// Draws by window handle, without a DC. The notification carries the requested rectangle, not the
// clipped one.
void FillSurface(HWND hwnd, const RECT& rect, COLORREF color) {
  auto w = FindWindowState(hwnd);
  if (!w) return;
  {
    std::lock_guard lock(TableLock());
    Fill(w->surface.data(), w->surfaceWidth, w->surfaceHeight, rect, ToPixel(color));
  }
  NotifySurface(hwnd, rect);
}

void FrameSurface(HWND hwnd, const RECT& r, COLORREF color) {
  // A one-pixel outline made of four fills, each with its own notification; the corners are filled
  // twice.
  FillSurface(hwnd, RECT{r.left, r.top, r.right, r.top + 1}, color);
  FillSurface(hwnd, RECT{r.left, r.bottom - 1, r.right, r.bottom}, color);
  FillSurface(hwnd, RECT{r.left, r.top, r.left + 1, r.bottom}, color);
  FillSurface(hwnd, RECT{r.right - 1, r.top, r.right, r.bottom}, color);
}

void DrawIconPixels(HWND hwnd, int x, int y, HICON icon) {
  // The image is copied under G().mutex and drawn afterwards under TableLock, so the two locks are
  // never held together. Destroying the icon meanwhile does not affect this draw.
  Image image;
  {
    std::lock_guard lock(G().mutex);
    auto it = G().icons.find(icon);
    if (it == G().icons.end()) return;
    image = it->second;
  }
  auto w = FindWindowState(hwnd);
  if (!w) return;
  {
    std::lock_guard lock(TableLock());
    Blend(w->surface.data(), w->surfaceWidth, w->surfaceHeight, x, y, image, true);
  }
  NotifySurface(hwnd, RECT{x, y, x + image.width, y + image.height});
}

void DrawBitmapPixels(HWND hwnd, int x, int y, HBITMAP bitmap) {
  Image image;
  {
    std::lock_guard lock(G().mutex);
    auto it = G().bitmaps.find(bitmap);
    if (it == G().bitmaps.end()) return;
    image = it->second;
  }
  auto w = FindWindowState(hwnd);
  if (!w) return;
  {
    std::lock_guard lock(TableLock());
    Blend(w->surface.data(), w->surfaceWidth, w->surfaceHeight, x, y, image, false);
  }
  NotifySurface(hwnd, RECT{x, y, x + image.width, y + image.height});
}

bool BitmapSize(HBITMAP bitmap, int* width, int* height) {
  // On an unknown bitmap, false is returned and the outputs are left untouched.
  std::lock_guard lock(G().mutex);
  auto it = G().bitmaps.find(bitmap);
  if (it == G().bitmaps.end()) return false;
  *width = it->second.width;
  *height = it->second.height;
  return true;
}

// Dialog fonts and their base units (pixels per 4 horizontal and 8 vertical
// dialog units), fixed so that layouts are the same on every machine:
//   "MS Shell Dlg", "MS Sans Serif", "Tahoma" and any other face:
//       x = round(pt · 3/4), y = round(pt · 4/3) + 2   (8 pt → 6 × 13)
//   "宋体" / "SimSun" / "新宋体" / "NSimSun":
//       y = round(pt · 4/3), x = y / 2                  (9 pt → 6 × 12)
//   "System" (a template without DS_SETFONT): 8 × 16.
HFONT DialogFont(const char* face, int pointSize, int* baseX, int* baseY) {
  // A null face becomes "System". Any pointSize ≤ 0 also gives 8 × 16, but the font is still
  // recorded under the given face. For example, 10 pt Tahoma gives x = 32 / 4 = 8 and y = 41 / 3 +
  // 2 = 15; 12 pt SimSun gives y = 49 / 3 = 16 and x = 8.
  std::string name = face != nullptr ? face : "System";
  if (name == "System" || pointSize <= 0) {
    *baseX = 8;
    *baseY = 16;
  } else if (name == "宋体" || name == "SimSun" || name == "新宋体" || name == "NSimSun") {
    *baseY = (pointSize * 4 + 1) / 3;
    *baseX = *baseY / 2;
  } else {
    *baseX = (pointSize * 3 + 2) / 4;
    *baseY = (pointSize * 4 + 1) / 3 + 2;
  }
  std::lock_guard lock(G().mutex);
  // Fonts are shared: the same face and point size always return the same handle, found by a
  // linear scan.
  for (auto& [handle, info] : G().fonts) {
    if (info.face == name && info.pointSize == pointSize) return handle;
  }
  HFONT font = NewHandle<HFONT>();
  G().fonts[font] = FontInfo{name, pointSize};
  return font;
}

// Changes what GetSystemMetrics and SystemParametersInfoA report; the testing hook
// SetScreenMetrics reaches it.
void SetScreen(int width, int height, const RECT& workArea) {
  std::lock_guard lock(G().mutex);
  G().screenWidth = width;
  G().screenHeight = height;
  G().workArea = workArea;
}

}  // namespace vireo::user

namespace vireo::testing {
void SetScreenMetrics(int width, int height, const RECT& workArea) {
  vireo::user::SetScreen(width, height, workArea);
}
}  // namespace vireo::testing

using namespace vireo::user;

extern "C" {

// ------------------------------------------------------------ update regions
BOOL WINAPI InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  // A null rect means the whole surface. A new area is united with any update already pending, so
  // repeated calls widen one rectangle rather than replacing it.
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  {
    std::lock_guard lock(TableLock());
    RECT area = rect != nullptr ? *rect : RECT{0, 0, w->surfaceWidth, w->surfaceHeight};
    if (w->needPaint) {
      UnionRect(&w->update, &w->update, &area);
    } else {
      w->update = area;
    }
    w->needPaint = true;
    if (erase) w->needErase = true;
  }
  // Bumping paintGeneration under the queue's mutex, then notifying, wakes any thread waiting on
  // that queue so the pending paint can be noticed.
  auto queue = w->queue;
  {
    std::lock_guard lock(queue->mutex);
    ++queue->paintGeneration;
  }
  queue->wake.notify_all();
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hwnd, const RECT*) {
  // The rectangle is ignored: the whole pending update and erase are cleared. The stale update
  // rectangle stays, but needPaint now hides it.
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  std::lock_guard lock(TableLock());
  w->needPaint = false;
  w->needErase = false;
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  std::lock_guard lock(TableLock());
  // With nothing pending, the caller gets an empty rectangle and FALSE.
  if (rect != nullptr) *rect = w->needPaint ? w->update : RECT{};
  return w->needPaint;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  auto w = FindWindowState(hwnd);
  if (!w) return FALSE;
  bool need;
  {
    std::lock_guard lock(TableLock());
    // WM_PAINT is sent synchronously only when a paint is pending and the window is visible. The
    // lock is dropped first, so the window procedure runs without it held.
    need = w->needPaint && (w->style & WS_VISIBLE);
  }
  if (need) SendMessageA(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
  // The order is invalidate, validate, recurse, then paint. Children are redrawn in full with the
  // same flags, so with RDW_UPDATENOW they paint before their parent. The region argument is
  // ignored.
  if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  if (flags & RDW_ALLCHILDREN) {
    std::vector<HWND> children;
    {
      std::lock_guard lock(TableLock());
      // The child list is copied under the lock, and the recursion runs after the lock is
      // released.
      if (auto w = FindWindowState(hwnd)) children = w->children;
    }
    for (HWND child : children) RedrawWindow(child, nullptr, nullptr, flags);
  }
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  return TRUE;
}

HDC WINAPI GetDC(HWND hwnd) {
  // A null window is allowed and gives a DC with no surface. Every call makes a new handle, which
  // stays in the table until ReleaseDC.
  if (hwnd != nullptr && !IsWindow(hwnd)) return nullptr;
  std::lock_guard lock(G().mutex);
  HDC dc = NewHandle<HDC>();
  DeviceContext info;
  info.hwnd = hwnd;
  G().dcs[dc] = info;
  return dc;
}

HDC WINAPI GetWindowDC(HWND hwnd) {
  return GetDC(hwnd);
}

int WINAPI ReleaseDC(HWND, HDC dc) {
  std::lock_guard lock(G().mutex);
  // Returns 1 only for a live DC, so releasing the same DC twice returns 0 the second time.
  return G().dcs.erase(dc) != 0 ? 1 : 0;
}

HWND WINAPI WindowFromDC(HDC dc) {
  std::lock_guard lock(G().mutex);
  auto it = G().dcs.find(dc);
  return it != G().dcs.end() ? it->second.hwnd : nullptr;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  auto w = FindWindowState(hwnd);
  if (!w || ps == nullptr) return nullptr;
  bool erase;
  RECT area;
  {
    // Pending state is read and cleared in one locked step, so an invalidation arriving after this
    // starts a fresh update. rcPaint is empty when nothing was pending.
    std::lock_guard lock(TableLock());
    erase = w->needErase;
    area = w->needPaint ? w->update : RECT{};
    w->needPaint = false;
    w->needErase = false;
  }
  HDC dc = GetDC(hwnd);
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  ps->rcPaint = area;
  // fErase TRUE tells the painter that the background still needs erasing. When an erase is
  // pending, the window is asked to erase with this DC (WM_ICONERASEBKGND when minimised), and a
  // nonzero reply clears the flag.
  ps->fErase = TRUE;
  if (erase) {
    UINT message = IsIconic(hwnd) ? WM_ICONERASEBKGND : WM_ERASEBKGND;
    ps->fErase = SendMessageA(hwnd, message, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  }
  return dc;
}

BOOL WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  // Releases the DC that BeginPaint created.
  if (ps != nullptr) ReleaseDC(hwnd, ps->hdc);
  return TRUE;
}

// ------------------------------------------------------------ drawing
int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (rect == nullptr) return 0;
  // The NULL_BRUSH value from GetStockObject draws nothing but still reports success.
  if (reinterpret_cast<uintptr_t>(brush) == kSysBrushBase + 0xFFF) return 1;
  std::uint32_t value = ToPixel(BrushColor(brush));
  RECT r = *rect;
  return DrawOn(dc, r,
                [&](std::uint32_t* pixels, int width, int height) {
                  Fill(pixels, width, height, r, value);
                })
             ? 1
             : 0;
}

// Draws the same outline as FrameSurface, but on the DC's window and with a single notification.
int WINAPI FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
  if (r == nullptr) return 0;
  std::uint32_t value = ToPixel(BrushColor(brush));
  RECT area = *r;
  return DrawOn(dc, area,
                [&](std::uint32_t* pixels, int width, int height) {
                  Fill(pixels, width, height, RECT{area.left, area.top, area.right, area.top + 1},
                       value);
                  Fill(pixels, width, height,
                       RECT{area.left, area.bottom - 1, area.right, area.bottom}, value);
                  Fill(pixels, width, height, RECT{area.left, area.top, area.left + 1, area.bottom},
                       value);
                  Fill(pixels, width, height,
                       RECT{area.right - 1, area.top, area.right, area.bottom}, value);
                })
             ? 1
             : 0;
}

BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  DeviceContext info;
  if (!DcWindow(dc, &info)) return FALSE;
  std::uint32_t value;
  // BLACKNESS and WHITENESS are fixed colours. Every other raster op fills with the colour
  // BrushColor gives for the DC's selected object, which is white if that object is not a known
  // brush.
  if (rop == BLACKNESS) {
    value = 0;
  } else if (rop == WHITENESS) {
    value = 0xFFFFFF;
  } else {
    value = ToPixel(BrushColor(reinterpret_cast<HBRUSH>(info.brush)));
  }
  RECT r{x, y, x + width, y + height};
  return DrawOn(dc, r, [&](std::uint32_t* pixels, int w, int h) { Fill(pixels, w, h, r, value); });
}

// Copies a 8-, 24- or 32-bit BI_RGB DIB (bottom-up for a positive height,
// rows padded to 4 bytes) onto the surface, scaled to the destination
// rectangle by nearest pixel (every stretch mode: a plain copy of colour
// images). Negative destination sizes mirror. Returns the scan lines drawn.
int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                         int ySrc, int srcWidth, int srcHeight, const VOID* bits,
                         const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (bits == nullptr || info == nullptr || usage != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return 0;
  int bpp = h.biBitCount;
  if (bpp != 8 && bpp != 24 && bpp != 32) return 0;
  if (rop != SRCCOPY) return 0;
  if (destWidth == 0 || destHeight == 0 || srcWidth <= 0 || srcHeight <= 0) return 0;
  const int imageWidth = h.biWidth;
  const int imageHeight = h.biHeight > 0 ? h.biHeight : -h.biHeight;
  const bool bottomUp = h.biHeight > 0;
  // Each row is rounded up to whole 32-bit words. For example, 3 pixels at 24 bpp are 72 bits,
  // which become 3 words, or 12 bytes.
  const size_t stride = ((static_cast<size_t>(imageWidth) * bpp + 31) / 32) * 4;
  const auto* src = static_cast<const BYTE*>(bits);
  const RGBQUAD* palette = info->bmiColors;
  bool mirrorX = destWidth < 0;
  bool mirrorY = destHeight < 0;
  int dw = mirrorX ? -destWidth : destWidth;
  int dh = mirrorY ? -destHeight : destHeight;
  // A negative width mirrors about xDest. For example, xDest 10 with width −4 gives left 7,
  // covering columns 7 to 10, and the first source column lands on column 10.
  int left = mirrorX ? xDest + destWidth + 1 : xDest;
  int top = mirrorY ? yDest + destHeight + 1 : yDest;
  RECT changed{left, top, left + dw, top + dh};
  bool ok = DrawOn(dc, changed, [&](Window& window, std::uint32_t* pixels, int width, int height) {
    ++window.picturesDrawn;
    for (int dy = 0; dy < dh; ++dy) {
      int ty = top + dy;
      if (ty < 0 || ty >= height) continue;
      int fy = mirrorY ? dh - 1 - dy : dy;
      // Source row in picture order (0 = top of the source rectangle).
      int sy = static_cast<int>((2LL * fy + 1) * srcHeight / (2LL * dh));
      // ySrc counts from the bottom of a bottom-up DIB, from the top otherwise.
      int row = bottomUp ? ySrc + (srcHeight - 1 - sy) : ySrc + sy;
      if (row < 0 || row >= imageHeight) continue;
      const BYTE* line = src + stride * static_cast<size_t>(row);
      std::uint32_t* out = pixels + static_cast<size_t>(ty) * width;
      for (int dx = 0; dx < dw; ++dx) {
        int tx = left + dx;
        if (tx < 0 || tx >= width) continue;
        int fx = mirrorX ? dw - 1 - dx : dx;
        // Each destination pixel takes the source column under its centre. For example, scaling 4
        // source columns to 2 gives fx 0 → 4 / 4 = 1 and fx 1 → 12 / 4 = 3.
        int col = xSrc + static_cast<int>((2LL * fx + 1) * srcWidth / (2LL * dw));
        if (col < 0 || col >= imageWidth) continue;
        std::uint32_t value;
        if (bpp == 24) {
          const BYTE* p = line + 3 * static_cast<size_t>(col);
          value = (static_cast<std::uint32_t>(p[2]) << 16) |
                  (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
        } else if (bpp == 32) {
          const BYTE* p = line + 4 * static_cast<size_t>(col);
          value = (static_cast<std::uint32_t>(p[2]) << 16) |
                  (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
        } else {
          // An 8-bit pixel is a direct index into bmiColors.
          const RGBQUAD& q = palette[line[col]];
          value = (static_cast<std::uint32_t>(q.rgbRed) << 16) |
                  (static_cast<std::uint32_t>(q.rgbGreen) << 8) | q.rgbBlue;
        }
        out[tx] = value;
      }
    }
  });
  // On success the result is srcHeight, whatever clipping left out; it is 0 when the DC has no
  // window.
  return ok ? srcHeight : 0;
}

int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc,
                             int ySrc, UINT, UINT scanLines, const VOID* bits,
                             const BITMAPINFO* info, UINT usage) {
  // An unscaled copy through StretchDIBits, with equal source and destination sizes. The
  // start-scan argument is ignored, and success reports scanLines.
  int drawn =
      StretchDIBits(dc, xDest, yDest, static_cast<int>(width), static_cast<int>(height), xSrc, ySrc,
                    static_cast<int>(width), static_cast<int>(height), bits, info, usage, SRCCOPY);
  return drawn != 0 ? static_cast<int>(scanLines) : 0;
}

int WINAPI SetStretchBltMode(HDC dc, int mode) {
  // The mode is only stored and read back; StretchDIBits samples the same way whatever it is.
  // Returns 0 for an out-of-range mode or an unknown DC, and the previous mode otherwise.
  if (mode < BLACKONWHITE || mode > HALFTONE) return 0;
  std::lock_guard lock(G().mutex);
  auto it = G().dcs.find(dc);
  if (it == G().dcs.end()) return 0;
  int old = it->second.stretchMode;
  it->second.stretchMode = mode;
  return old;
}

int WINAPI GetStretchBltMode(HDC dc) {
  std::lock_guard lock(G().mutex);
  auto it = G().dcs.find(dc);
  return it != G().dcs.end() ? it->second.stretchMode : 0;
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  std::lock_guard lock(G().mutex);
  HBRUSH brush = NewHandle<HBRUSH>();
  G().brushes[brush] = color;
  return brush;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  // The stock objects are built on the first call. NULL_BRUSH is the sentinel that FillRect
  // recognises. Because the fonts come from DialogFont, a later request with the same face and
  // size returns the same handles. Indices in range but not set here give null.
  static HGDIOBJ stock[32] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    stock[WHITE_BRUSH] = CreateSolidBrush(RGB(255, 255, 255));
    stock[LTGRAY_BRUSH] = CreateSolidBrush(RGB(192, 192, 192));
    stock[GRAY_BRUSH] = CreateSolidBrush(RGB(128, 128, 128));
    stock[DKGRAY_BRUSH] = CreateSolidBrush(RGB(64, 64, 64));
    stock[BLACK_BRUSH] = CreateSolidBrush(RGB(0, 0, 0));
    stock[NULL_BRUSH] = reinterpret_cast<HGDIOBJ>(kSysBrushBase + 0xFFF);
    int x, y;
    stock[SYSTEM_FONT] = DialogFont("System", 0, &x, &y);
    stock[DEFAULT_GUI_FONT] = DialogFont("MS Shell Dlg", 8, &x, &y);
  });
  if (index < 0 || index >= 32) return nullptr;
  return stock[index];
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard lock(G().mutex);
  auto it = G().dcs.find(dc);
  // Any object is stored as the DC's brush, whatever its kind, and the previous one is returned; a
  // new DC starts with null.
  if (it == G().dcs.end()) return nullptr;
  HGDIOBJ old = it->second.brush;
  it->second.brush = object;
  return old;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(G().mutex);
  // Only brushes and bitmaps are freed; any other handle gives FALSE.
  return G().brushes.erase(reinterpret_cast<HBRUSH>(object)) != 0 ||
         G().bitmaps.erase(reinterpret_cast<HBITMAP>(object)) != 0;
}

COLORREF WINAPI GetPixel(HDC dc, int x, int y) {
  auto w = DcWindow(dc);
  if (!w) return CLR_INVALID;
  std::lock_guard lock(TableLock());
  if (x < 0 || y < 0 || x >= w->surfaceWidth || y >= w->surfaceHeight) return CLR_INVALID;
  std::uint32_t p = w->surface[static_cast<size_t>(y) * w->surfaceWidth + x];
  // Converts the surface's 0x00RRGGBB back to COLORREF. A point outside the surface gives
  // CLR_INVALID.
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color) {
  RECT r{x, y, x + 1, y + 1};
  return DrawOn(dc, r,
                [&](std::uint32_t* pixels, int width, int height) {
                  // On success the colour passed in is returned unchanged.
                  Fill(pixels, width, height, r, ToPixel(color));
                })
             ? color
             : CLR_INVALID;
}

COLORREF WINAPI SetBkColor(HDC dc, COLORREF color) {
  std::lock_guard lock(G().mutex);
  auto it = G().dcs.find(dc);
  // An unknown DC gives CLR_INVALID; otherwise the previous colour is returned.
  if (it == G().dcs.end()) return CLR_INVALID;
  COLORREF old = it->second.background;
  it->second.background = color;
  return old;
}

COLORREF WINAPI SetTextColor(HDC dc, COLORREF color) {
  std::lock_guard lock(G().mutex);
  auto it = G().dcs.find(dc);
  // An unknown DC gives CLR_INVALID; otherwise the previous colour is returned.
  if (it == G().dcs.end()) return CLR_INVALID;
  COLORREF old = it->second.textColor;
  it->second.textColor = color;
  return old;
}

int WINAPI SetBkMode(HDC dc, int mode) {
  std::lock_guard lock(G().mutex);
  auto it = G().dcs.find(dc);
  // An unknown DC gives 0; otherwise the previous mode is returned.
  if (it == G().dcs.end()) return 0;
  int old = it->second.backgroundMode;
  it->second.backgroundMode = mode;
  return old;
}

// Text is not rasterised headless; a display back end draws it from the
// windows' texts.
BOOL WINAPI TextOutA(HDC dc, int, int, LPCSTR, int) {
  // TRUE only shows that the DC belongs to a live window.
  return DcWindow(dc) ? TRUE : FALSE;
}

int WINAPI GetDeviceCaps(HDC, int index) {
  // The DC is ignored; the answers describe the one configured screen.
  switch (index) {
    case HORZRES:
      return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES:
      return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    default:
      return 0;
  }
}

// ------------------------------------------------------------ system
// Fixed non-client metrics: caption 22, dialog frame 3, sizing frame 4,
// border 1, 3-D edge 2; icons 32 × 32 (small 16 × 16).
int WINAPI GetSystemMetrics(int index) {
  std::lock_guard lock(G().mutex);
  switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
      return G().screenWidth;
    case SM_CYSCREEN:
      return G().screenHeight;
    case SM_CYFULLSCREEN:
      // The work-area height minus the 22-pixel caption; with the default work area, 1040 − 22 =
      // 1018.
      return G().workArea.bottom - G().workArea.top - 22;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
      return 22;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CYMENU:
      return 20;
    case SM_CXSIZE:
    case SM_CYSIZE:
      return 22;
    case SM_CXMIN:
      return 112;
    case SM_CYMIN:
      return 27;
    case SM_CMONITORS:
      return 1;
    default:
      return 0;
  }
}

BOOL WINAPI SystemParametersInfoA(UINT action, UINT, PVOID param, UINT) {
  std::lock_guard lock(G().mutex);
  // Only getting and setting the work area is supported. Setting it does not change the screen
  // size.
  if (action == SPI_GETWORKAREA && param != nullptr) {
    *static_cast<RECT*>(param) = G().workArea;
    return TRUE;
  }
  if (action == SPI_SETWORKAREA && param != nullptr) {
    G().workArea = *static_cast<RECT*>(param);
    return TRUE;
  }
  return FALSE;
}

DWORD WINAPI GetSysColor(int index) {
  return SystemColor(index);
}

HBRUSH WINAPI GetSysColorBrush(int index) {
  // Indices 0 to 30 map to kSysBrushBase + index, which BrushColor maps back to
  // SystemColor(index). Any index outside that range gives null.
  if (index < 0 || index > 30) return nullptr;
  return reinterpret_cast<HBRUSH>(kSysBrushBase + static_cast<uintptr_t>(index));
}

// ------------------------------------------------------------ icons and bitmaps
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) {
  Image image;
  // A null instance with an id from 32512 to 32518 gets a generated icon. Every successful call
  // creates a new handle holding its own copy of the pixels.
  if (instance == nullptr && IS_INTRESOURCE(name)) {
    UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    if (id < 32512 || id > 32518) return nullptr;
    image = MakeStockIcon(id);
  } else {
    const vireo::win32::ImageResource* resource = vireo::win32::FindIconResource(instance, name);
    if (resource == nullptr) return nullptr;
    image.width = resource->width;
    image.height = resource->height;
    // The resource pixels are copied as width × height values, row by row.
    image.pixels.assign(resource->pixels,
                        resource->pixels + static_cast<size_t>(resource->width) * resource->height);
  }
  std::lock_guard lock(G().mutex);
  HICON icon = NewHandle<HICON>();
  G().icons[icon] = std::move(image);
  return icon;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR) {
  // The arguments are ignored: every call returns the single IDI_APPLICATION icon created on the
  // first call.
  static HCURSOR arrow = LoadIconA(nullptr, IDI_APPLICATION);
  return arrow;
}

HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  const vireo::win32::ImageResource* resource = vireo::win32::FindBitmapResource(instance, name);
  if (resource == nullptr) return nullptr;
  Image image;
  image.width = resource->width;
  image.height = resource->height;
  image.pixels.assign(resource->pixels,
                      resource->pixels + static_cast<size_t>(resource->width) * resource->height);
  std::lock_guard lock(G().mutex);
  HBITMAP bitmap = NewHandle<HBITMAP>();
  G().bitmaps[bitmap] = std::move(image);
  return bitmap;
}

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int, int, UINT) {
  // The requested size and flags are ignored; unsupported types give null.
  if (type == IMAGE_ICON) return LoadIconA(instance, name);
  if (type == IMAGE_BITMAP) return LoadBitmapA(instance, name);
  return nullptr;
}

BOOL WINAPI DestroyIcon(HICON icon) {
  std::lock_guard lock(G().mutex);
  return G().icons.erase(icon) != 0;
}

BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon) {
  HWND hwnd = WindowFromDC(dc);
  if (hwnd == nullptr) return FALSE;
  {
    std::lock_guard lock(G().mutex);
    // The icon is checked here so that an unknown icon can report FALSE, because DrawIconPixels
    // returns nothing.
    if (G().icons.count(icon) == 0) return FALSE;
  }
  DrawIconPixels(hwnd, x, y, icon);
  return TRUE;
}

// ------------------------------------------------------------ menus
HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL revert) {
  auto w = FindWindowState(hwnd);
  if (!w) return nullptr;
  // TableLock is taken before G().mutex; the other functions here that use both take them one at a
  // time.
  std::lock_guard tableLock(TableLock());
  std::lock_guard lock(G().mutex);
  // The standard items are built lazily. Reverting rebuilds the list, dropping any appended items,
  // and returns null, as the Win32 call does.
  if (w->systemMenu == nullptr || revert) {
    if (w->systemMenu == nullptr) w->systemMenu = NewHandle<HMENU>();
    G().menus[w->systemMenu] = {
        {MF_STRING, SC_RESTORE, "&Restore"},    {MF_STRING, SC_MOVE, "&Move"},
        {MF_STRING, SC_SIZE, "&Size"},          {MF_STRING, SC_MINIMIZE, "Mi&nimize"},
        {MF_STRING, SC_MAXIMIZE, "Ma&ximize"},  {MF_SEPARATOR, 0, ""},
        {MF_STRING, SC_CLOSE, "&Close\tAlt+F4"}};
    if (revert) return nullptr;
  }
  return w->systemMenu;
}

BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR item) {
  std::lock_guard lock(G().mutex);
  auto it = G().menus.find(menu);
  if (it == G().menus.end()) return FALSE;
  // Separators always get empty text.
  it->second.push_back(
      MenuItem{flags, id, (item != nullptr && !(flags & MF_SEPARATOR)) ? item : ""});
  return TRUE;
}

int WINAPI GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(G().mutex);
  auto it = G().menus.find(menu);
  return it == G().menus.end() ? -1 : static_cast<int>(it->second.size());
}

UINT WINAPI GetMenuItemID(HMENU menu, int position) {
  std::lock_guard lock(G().mutex);
  auto it = G().menus.find(menu);
  if (it == G().menus.end() || position < 0 || position >= static_cast<int>(it->second.size())) {
    return static_cast<UINT>(-1);
  }
  return static_cast<UINT>(it->second[position].id);
}

int WINAPI GetMenuStringA(HMENU menu, UINT item, LPSTR text, int maxCount, UINT flags) {
  std::lock_guard lock(G().mutex);
  auto it = G().menus.find(menu);
  if (it == G().menus.end()) return 0;
  const MenuItem* found = nullptr;
  // When searching by command id, the last matching item wins.
  if (flags & MF_BYPOSITION) {
    if (item < it->second.size()) found = &it->second[item];
  } else {
    for (const MenuItem& m : it->second) {
      if (m.id == item) found = &m;
    }
  }
  if (found == nullptr) return 0;
  // With no buffer, the full text length is returned. Otherwise the text is cut to maxCount − 1
  // characters and terminated. For example, "&Close\tAlt+F4" with maxCount 6 copies "&Clos" and
  // returns 5.
  if (text == nullptr || maxCount <= 0) return static_cast<int>(found->text.size());
  size_t n = std::min(found->text.size(), static_cast<size_t>(maxCount - 1));
  std::memcpy(text, found->text.data(), n);
  text[n] = '\0';
  return static_cast<int>(n);
}

// ------------------------------------------------------------ rectangles
BOOL WINAPI SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (r == nullptr) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL WINAPI SetRectEmpty(LPRECT r) {
  return SetRect(r, 0, 0, 0, 0);
}
BOOL WINAPI CopyRect(LPRECT to, const RECT* from) {
  if (to == nullptr || from == nullptr) return FALSE;
  *to = *from;
  return TRUE;
}
BOOL WINAPI InflateRect(LPRECT r, int dx, int dy) {
  // Negative amounts shrink the rectangle.
  if (r == nullptr) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL WINAPI OffsetRect(LPRECT r, int dx, int dy) {
  if (r == nullptr) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL WINAPI IsRectEmpty(const RECT* r) {
  // A null pointer counts as empty, and so does zero width or height.
  return r == nullptr || r->right <= r->left || r->bottom <= r->top;
}
BOOL WINAPI IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Rectangles that only touch count as not overlapping. For example, {0,0,5,5} and {5,0,10,5}
  // give left = right = 5, so out becomes empty and the result is FALSE.
  if (IsRectEmpty(&r)) {
    *out = RECT{};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
BOOL WINAPI UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty input is ignored rather than stretching the result toward its origin, which lets
  // InvalidateRect unite with an update that starts out empty.
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}
BOOL WINAPI PtInRect(const RECT* r, POINT p) {
  // Right and bottom edges are exclusive, so {0,0,5,5} does not contain (5, 0).
  return r != nullptr && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL WINAPI EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top &&
         a->right == b->right && a->bottom == b->bottom;
}

}  // extern "C"
