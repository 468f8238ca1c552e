// Locale and text conversion. Implemented by the platform's win32 library.
#pragma once

#include <minwindef.h>
#include <winnt.h>

VIREO_EXTERN_C_BEGIN

// locale
VIREO_WIN32_API LANGID WINAPI GetUserDefaultLangID(void);

// text conversion (UTF-8 is the A-function code page here)
#define CP_ACP 0
#define CP_UTF8 65001
VIREO_WIN32_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte,
                                               int multiByteCount, LPWSTR wide, int wideCount);
VIREO_WIN32_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide,
                                               int wideCount, LPSTR multiByte, int multiByteCount,
                                               LPCSTR defaultChar, LPBOOL usedDefaultChar);

VIREO_EXTERN_C_END
