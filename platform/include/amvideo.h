// Video format block: VIDEOINFOHEADER and DIB size helpers.
#pragma once

#include <strmif.h>
#include <windows.h>

typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER is 88 bytes");
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48, "bmiHeader follows AvgTimePerFrame");

// The BITMAPINFOHEADER inside a VIDEOINFOHEADER block.
#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))
// Bytes of a row of `bits` bits, padded to whole DWORDs.
#define WIDTHBYTES(bits) ((DWORD)(((bits) + 31) & (~31)) / 8)
#define DIBWIDTHBYTES(bi) (DWORD) WIDTHBYTES((DWORD)(bi).biWidth*(DWORD)(bi).biBitCount)
// Bytes of the whole image, whichever way up it is.
#define DIBSIZE(bi) \
  ((bi).biHeight < 0 ? (-(bi).biHeight) * DIBWIDTHBYTES(bi) : (bi).biHeight * DIBWIDTHBYTES(bi))
