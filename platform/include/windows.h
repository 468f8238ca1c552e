// Windows kernel, registry, file, module and memory services used by the
// system, with their Windows names, widths and semantics. Implemented by the
// platform's win32 library.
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
typedef wchar_t WCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORD64;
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
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
DECLARE_HANDLE(HKEY);
typedef HKEY* PHKEY;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HRSRC);
typedef HANDLE HGDIOBJ;
typedef HICON HCURSOR;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef int (*FARPROC)(void);

#define MAKEWORD(a, b) ((WORD)(((BYTE)((DWORD_PTR)(a)&0xff)) | ((WORD)((BYTE)((DWORD_PTR)(b)&0xff))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)((DWORD_PTR)(a)&0xffff)) | ((DWORD)((WORD)((DWORD_PTR)(b)&0xffff))) << 16))
#define LOWORD(l) ((WORD)((DWORD_PTR)(l)&0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((DWORD_PTR)(w)&0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

// ---------------------------------------------------------------- errors
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_IO_INCOMPLETE 996L
#define ERROR_IO_PENDING 997L
#define ERROR_NOACCESS 998L
#define ERROR_KEY_DELETED 1018L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#define ERROR_NOT_FOUND 1168L
#define ERROR_TIMEOUT 1460L

// ---------------------------------------------------------------- waits
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STILL_ACTIVE 259u

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// ---------------------------------------------------------------- files
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Overlapped record of an asynchronous read. Internal holds the completion
// status (STATUS_PENDING while in flight), InternalHigh the bytes moved.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
#define STATUS_PENDING ((DWORD)0x00000103L)

// ---------------------------------------------------------------- registry
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_MULTI_SZ 7
#define REG_QWORD 11
typedef DWORD REGSAM;
typedef LONG LSTATUS;

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// ---------------------------------------------------------------- memory
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// ---------------------------------------------------------------- modules
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#define MAX_PATH 260

// ---------------------------------------------------------------- locale
#define MAKELANGID(p, s) ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define LANG_NEUTRAL 0x00
#define LANG_CHINESE 0x04
#define LANG_ENGLISH 0x09
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_CHINESE_TRADITIONAL 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02
#define SUBLANG_ENGLISH_US 0x01

// ---------------------------------------------------------------- system
typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef struct _LARGE_INTEGER_ {
  LONGLONG QuadPart;
} LARGE_INTEGER;

// Recursive for its owning thread, as on Windows. The storage is opaque; the
// platform keeps its lock object behind LockSemaphore.
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);
#define CREATE_SUSPENDED 0x00000004

VIREO_EXTERN_C_BEGIN

// errors
VIREO_WIN32_API DWORD WINAPI GetLastError(void);
VIREO_WIN32_API void WINAPI SetLastError(DWORD error);

// handles, events, threads, waits
VIREO_WIN32_API BOOL WINAPI CloseHandle(HANDLE object);
VIREO_WIN32_API BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                                            LPHANDLE target, DWORD access, BOOL inherit,
                                            DWORD options);
VIREO_WIN32_API HANDLE WINAPI GetCurrentProcess(void);
VIREO_WIN32_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                           BOOL initialState, LPCSTR name);
VIREO_WIN32_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                           BOOL initialState, LPCWSTR name);
VIREO_WIN32_API BOOL WINAPI SetEvent(HANDLE event);
VIREO_WIN32_API BOOL WINAPI ResetEvent(HANDLE event);
VIREO_WIN32_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                                           LPCSTR name);
VIREO_WIN32_API HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
VIREO_WIN32_API BOOL WINAPI ReleaseMutex(HANDLE mutex);
#define MUTEX_ALL_ACCESS 0x1F0001
#define SYNCHRONIZE 0x00100000L
VIREO_WIN32_API HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount,
                                               LONG maximumCount, LPCSTR name);
VIREO_WIN32_API BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount,
                                             LPLONG previousCount);
VIREO_WIN32_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                           LPTHREAD_START_ROUTINE start, LPVOID parameter,
                                           DWORD flags, LPDWORD threadId);
VIREO_WIN32_API DWORD WINAPI ResumeThread(HANDLE thread);
VIREO_WIN32_API BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
VIREO_WIN32_API DWORD WINAPI GetCurrentThreadId(void);
VIREO_WIN32_API HANDLE WINAPI GetCurrentThread(void);
VIREO_WIN32_API DWORD WINAPI GetCurrentProcessId(void);
VIREO_WIN32_API BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
VIREO_WIN32_API int WINAPI GetThreadPriority(HANDLE thread);
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff
VIREO_WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
VIREO_WIN32_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects,
                                                    BOOL waitAll, DWORD milliseconds);
VIREO_WIN32_API void WINAPI Sleep(DWORD milliseconds);
VIREO_WIN32_API DWORD WINAPI GetTickCount(void);
VIREO_WIN32_API ULONGLONG WINAPI GetTickCount64(void);
VIREO_WIN32_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
VIREO_WIN32_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
VIREO_WIN32_API void WINAPI GetSystemInfo(LPSYSTEM_INFO info);
VIREO_WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME time);

VIREO_WIN32_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

VIREO_WIN32_API LONG WINAPI InterlockedIncrement(LONG volatile* value);
VIREO_WIN32_API LONG WINAPI InterlockedDecrement(LONG volatile* value);
VIREO_WIN32_API LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);

// files and devices
VIREO_WIN32_API HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                                          LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                                          DWORD flagsAndAttributes, HANDLE templateFile);
VIREO_WIN32_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                                     LPDWORD bytesRead, LPOVERLAPPED overlapped);
VIREO_WIN32_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                      LPDWORD bytesWritten, LPOVERLAPPED overlapped);
VIREO_WIN32_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
VIREO_WIN32_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh,
                                            DWORD moveMethod);
VIREO_WIN32_API BOOL WINAPI DeleteFileA(LPCSTR fileName);
VIREO_WIN32_API BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES attributes);
VIREO_WIN32_API DWORD WINAPI GetFileAttributesA(LPCSTR fileName);
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
VIREO_WIN32_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                            DWORD inBufferSize, LPVOID outBuffer,
                                            DWORD outBufferSize, LPDWORD bytesReturned,
                                            LPOVERLAPPED overlapped);
VIREO_WIN32_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                                LPDWORD bytesTransferred, BOOL wait);
VIREO_WIN32_API BOOL WINAPI CancelIo(HANDLE file);
VIREO_WIN32_API BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

// registry
VIREO_WIN32_API LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved,
                                               LPSTR className, DWORD options, REGSAM desired,
                                               LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                                               LPDWORD disposition);
VIREO_WIN32_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options,
                                             REGSAM desired, PHKEY result);
VIREO_WIN32_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved,
                                                LPDWORD type, LPBYTE data, LPDWORD dataSize);
VIREO_WIN32_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved,
                                              DWORD type, const BYTE* data, DWORD dataSize);
VIREO_WIN32_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);
VIREO_WIN32_API LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
VIREO_WIN32_API LSTATUS WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey);
VIREO_WIN32_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                                             LPDWORD reserved, LPSTR className,
                                             LPDWORD classNameSize, PFILETIME lastWriteTime);
VIREO_WIN32_API LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName,
                                             LPDWORD valueNameSize, LPDWORD reserved,
                                             LPDWORD type, LPBYTE data, LPDWORD dataSize);
VIREO_WIN32_API LSTATUS WINAPI RegCloseKey(HKEY key);

// global memory
VIREO_WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
VIREO_WIN32_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
VIREO_WIN32_API LPVOID WINAPI GlobalLock(HGLOBAL memory);
VIREO_WIN32_API BOOL WINAPI GlobalUnlock(HGLOBAL memory);
VIREO_WIN32_API SIZE_T WINAPI GlobalSize(HGLOBAL memory);
VIREO_WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
VIREO_WIN32_API HGLOBAL WINAPI GlobalHandle(LPCVOID memory);

// modules and resources
VIREO_WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
VIREO_WIN32_API BOOL WINAPI FreeLibrary(HMODULE module);
VIREO_WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
VIREO_WIN32_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
VIREO_WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
VIREO_WIN32_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
VIREO_WIN32_API int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

// locale
VIREO_WIN32_API LANGID WINAPI GetUserDefaultLangID(void);

// text conversion (UTF-8 is the A-function code page here)
#define CP_ACP 0
#define CP_UTF8 65001
VIREO_WIN32_API int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte,
                                               int multiByteCount, LPWSTR wide, int wideCount);
VIREO_WIN32_API int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide,
                                               int wideCount, LPSTR multiByte,
                                               int multiByteCount, LPCSTR defaultChar,
                                               LPBOOL usedDefaultChar);

VIREO_EXTERN_C_END

#include <windef.h>
#include <winerror.h>
#include <wingdi.h>
#include <winioctl.h>
