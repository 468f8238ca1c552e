// Device-independent bitmaps, colours, brushes and device contexts. A DC of
// a window draws into the window's pixel surface. Implemented by the
// platform's user library.
#pragma once

#include <windef.h>

// These are the values biCompression can hold.
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L

// The fields run blue, green, red, which is the reverse of COLORREF, where red is the low byte.
// Copying between the two types therefore swaps red and blue.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

// The static_assert below holds this record at 40 bytes, so it can be read directly from bitmap
// data.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom-up rows; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

// bmiColors declares one entry, so sizeof(BITMAPINFO) is 44 bytes (the header plus one RGBQUAD). A
// colour table with more entries needs a larger allocation.
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

// If a padding change alters these layouts, the build fails instead of the record being read
// wrongly.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");

#ifndef VIREO_USER_API
// Default visibility keeps these functions exported when the library is built with hidden symbols.
// The ifndef guard lets winuser.h supply the same definition without a redefinition clash.
#define VIREO_USER_API __attribute__((visibility("default")))
#endif

// Bitmap file header: 14 bytes, packed to 2 as in .bmp files.
#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
  // Packing to 2 puts bfSize at offset 2; with natural alignment it would sit at 4 and the record
  // would grow to 16 bytes.
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER, *PBITMAPFILEHEADER;
#pragma pack(pop)
// The fields add up to 2 + 4 + 2 + 2 + 4 = 14 bytes with no padding.
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");

// 0x00BBGGRR
typedef DWORD COLORREF;
typedef DWORD* LPCOLORREF;
// Each argument is cut to a byte before shifting, so RGB(255, 128, 0) is 0x000080FF; a value above
// 255 wraps instead of spilling into the next channel.
#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
// These getters undo RGB: GetGValue(0x000080FF) is 0x80, and GetRValue returns the low byte, 0xFF.
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))
// No RGB result sets the top byte, so CLR_INVALID can never equal a real colour.
#define CLR_INVALID 0xFFFFFFFF

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// Raster operations.
#define SRCCOPY (DWORD)0x00CC0020
#define SRCPAINT (DWORD)0x00EE0086
#define SRCAND (DWORD)0x008800C6
#define SRCINVERT (DWORD)0x00660046
#define NOTSRCCOPY (DWORD)0x00330008
#define PATCOPY (DWORD)0x00F00021
#define BLACKNESS (DWORD)0x00000042
#define WHITENESS (DWORD)0x00FF0062

// Stretch modes.
#define BLACKONWHITE 1
// The STRETCH_ names below alias these four values, so either spelling selects the same mode.
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// Background modes.
#define TRANSPARENT 1
#define OPAQUE 2

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
// HOLLOW_BRUSH is the same stock index as NULL_BRUSH.
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
// Stock indices are not contiguous; this header defines none for 9 to 12 or 14 to 16.
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// GetDeviceCaps
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

VIREO_EXTERN_C_BEGIN

VIREO_USER_API int WINAPI StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                                        int xSrc, int ySrc, int srcWidth, int srcHeight,
                                        const VOID* bits, const BITMAPINFO* info, UINT usage,
                                        DWORD rop);
// Unlike StretchDIBits, the width and height here are unsigned DWORDs and there is no destination
// size, so there is no scaling. startScan and scanLines pick which band of rows bits covers.
VIREO_USER_API int WINAPI SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height,
                                            int xSrc, int ySrc, UINT startScan, UINT scanLines,
                                            const VOID* bits, const BITMAPINFO* info, UINT usage);
// mode takes one of the stretch-mode values defined above.
VIREO_USER_API int WINAPI SetStretchBltMode(HDC dc, int mode);
VIREO_USER_API int WINAPI GetStretchBltMode(HDC dc);
VIREO_USER_API BOOL WINAPI PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
VIREO_USER_API HBRUSH WINAPI CreateSolidBrush(COLORREF color);
VIREO_USER_API HGDIOBJ WINAPI GetStockObject(int index);
VIREO_USER_API HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
VIREO_USER_API BOOL WINAPI DeleteObject(HGDIOBJ object);
VIREO_USER_API COLORREF WINAPI GetPixel(HDC dc, int x, int y);
VIREO_USER_API COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF color);
VIREO_USER_API COLORREF WINAPI SetBkColor(HDC dc, COLORREF color);
VIREO_USER_API COLORREF WINAPI SetTextColor(HDC dc, COLORREF color);
VIREO_USER_API int WINAPI SetBkMode(HDC dc, int mode);
VIREO_USER_API BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
VIREO_USER_API int WINAPI GetDeviceCaps(HDC dc, int index);

VIREO_EXTERN_C_END
