// Calling conventions, integer types with their Windows widths, kernel
// handle types and the word/resource-id macros every other header uses.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define __stdcall
#define __cdecl
#define VOID void
#define CONST const

#ifndef VIREO_WIN32_API
// The #ifndef lets a build predefine this macro. By default, the attribute keeps the functions it
// marks exported from a shared library even when hidden visibility is the default.
#define VIREO_WIN32_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define VIREO_EXTERN_C extern "C"
#define VIREO_EXTERN_C_BEGIN extern "C" {
#define VIREO_EXTERN_C_END }
#else
#define VIREO_EXTERN_C
#define VIREO_EXTERN_C_BEGIN
#define VIREO_EXTERN_C_END
#endif

// Integer types with their Windows widths (LONG is 32 bits, never `long`).
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int32_t BOOL;
typedef uint8_t BOOLEAN;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
// WCHAR follows the compiler's wchar_t, so unlike the fixed-width types around it, its width is
// not pinned at 16 bits.
typedef wchar_t WCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
// These types follow the pointer width, so WPARAM and LPARAM can carry a pointer. WPARAM is
// unsigned and LPARAM is signed.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef ULONG_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LONG HRESULT;
typedef DWORD LCID;
typedef WORD LANGID;
typedef WORD ATOM;
typedef float FLOAT;

typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef UINT* PUINT;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef CHAR* PSTR;
typedef const CHAR* PCSTR;
// The system is built for the A (UTF-8) functions: TCHAR text is char.
typedef CHAR TCHAR;
typedef LPSTR LPTSTR;
typedef LPCSTR LPCTSTR;

#define TRUE 1
#define FALSE 0
#ifndef NULL
#define NULL 0
#endif

typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE* LPHANDLE;
// Each handle kind becomes a pointer to its own struct, so passing an HKEY where an HINSTANCE is
// wanted fails to compile. The int member only keeps the struct non-empty.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
DECLARE_HANDLE(HRSRC);
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef int (*FARPROC)(void);

// a is the low byte and b the high one, and extra bits are masked off: MAKEWORD(0x34, 0x12) is
// 0x1234, and MAKEWORD(0x134, 0) is 0x34.
#define MAKEWORD(a, b) \
  ((WORD)(((BYTE)((DWORD_PTR)(a)&0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b)&0xff))) << 8))
// The result is a signed LONG, so MAKELONG(0x5678, 0x1234) is 0x12345678, but a high word of
// 0x8000 or more gives a negative value.
#define MAKELONG(a, b) \
  ((LONG)(((WORD)((DWORD_PTR)(a)&0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b)&0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
// Only bits 16 to 31 are kept: HIWORD(0x12345678) is 0x1234, and any higher bits of a 64-bit value
// are dropped.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The id is cut to 16 bits and stored as the pointer's value. IS_INTRESOURCE is true when no bit
// above 15 is set, as for MAKEINTRESOURCE(101).
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
