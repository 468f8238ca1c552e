// Common dialogs: the file save and open dialogs. Implemented by the
// platform's user library; without a display a script set by the test or
// tool answers them.
#pragma once

#include <windows.h>

// The hook has a window procedure's shape: the dialog window, a message and its two parameters.
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  // Both fields are WORD, so any offset they hold is at most 65535.
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;
// Only the A form is declared, so OPENFILENAME and LPOPENFILENAME are the UTF-8 struct and its
// pointer.
typedef OPENFILENAMEA OPENFILENAME;
typedef LPOPENFILENAMEA LPOPENFILENAME;

// Each flag is a single bit, so flags combine with |. For example, OFN_OVERWRITEPROMPT |
// OFN_PATHMUSTEXIST is 0x802.
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_EXPLORER 0x00080000

// CommDlgExtendedError
#define CDERR_STRUCTSIZE 0x0001
// The CDERR_ codes sit in the low range and the FNERR_ codes start at 0x3000, so the two groups
// never overlap.
#define CDERR_INITIALIZATION 0x0002
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// In C++ this wraps the declarations in extern "C", so callers link against unmangled names; in C
// it expands to nothing.
VIREO_EXTERN_C_BEGIN

VIREO_USER_API BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA ofn);
VIREO_USER_API BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn);
VIREO_USER_API DWORD WINAPI CommDlgExtendedError(void);

VIREO_EXTERN_C_END
