// Windows kernel services used by the system, with their Windows names,
// widths and semantics: handles, events, threads, waits, files and devices,
// overlapped I/O, global memory, modules. Implemented by the platform's
// win32 library.
#pragma once

#include <minwindef.h>
#include <winnt.h>

// ---------------------------------------------------------------- waits
#define INFINITE 0xFFFFFFFFu
// A multi-handle wait returns WAIT_OBJECT_0 plus the index of the signalled handle, so the third
// handle yields 2; an abandoned mutex at that index yields WAIT_ABANDONED_0 plus 2 instead.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// This is the largest count WaitForMultipleObjects accepts.
#define MAXIMUM_WAIT_OBJECTS 64
// STILL_ACTIVE is 259, the same value as STATUS_PENDING (0x103), so a thread that exits with code
// 259 cannot be told apart from a running one through GetExitCodeThread.
#define STILL_ACTIVE 259u

// CreateFileA signals failure with this value, while the event, mutex, semaphore and thread
// creators return NULL, so each result has to be checked against the right one.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// ---------------------------------------------------------------- files
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
// Dispositions are the plain numbers 1 to 5, not bits, so they must not be ORed together.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
// A handle opened with this flag needs an OVERLAPPED record on every ReadFile, WriteFile and
// DeviceIoControl call.
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
// The value 0xFFFFFFFF is also a legal low size word, so it means failure only when GetLastError
// is not zero.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)

typedef struct _SECURITY_ATTRIBUTES {
  // nLength must be set to sizeof(SECURITY_ATTRIBUTES).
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
      // Offset and OffsetHigh together form the 64-bit file position, and Pointer overlays them;
      // hEvent is signalled when the operation completes.
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
#define STATUS_PENDING ((DWORD)0x00000103L)

typedef struct _FILETIME {
  // FILETIME is a 64-bit count of 100-nanosecond intervals split into two DWORDs, with the low
  // half first.
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

// ---------------------------------------------------------------- memory
#define GMEM_FIXED 0x0000
// GHND is 0x42 and GPTR is 0x40; moveable memory must be GlobalLock'ed to get a pointer, while
// fixed memory's handle is already usable as the address.
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

// ---------------------------------------------------------------- modules
#define DLL_PROCESS_DETACH 0
// These are the reason codes that a module entry point receives.
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
// MAX_PATH includes the terminating NUL.
#define MAX_PATH 260

// ---------------------------------------------------------------- system
typedef struct _SYSTEM_INFO {
  union {
    // dwOemId overlays wProcessorArchitecture and wReserved, so the same four bytes can be read
    // either way.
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
  // Initialise the section before the first Enter and delete it only after the last Leave; each
  // Enter must be matched by exactly one Leave from the same thread.
  PVOID DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION, *PCRITICAL_SECTION;

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);
// A thread created with this flag does not run until ResumeThread is called.
#define CREATE_SUSPENDED 0x00000004

VIREO_EXTERN_C_BEGIN

// errors
VIREO_WIN32_API DWORD WINAPI GetLastError(void);
// Functions that fail set this per-thread code, and it is valid only until the next call that sets
// it.
VIREO_WIN32_API void WINAPI SetLastError(DWORD error);

// handles, events, threads, waits
VIREO_WIN32_API BOOL WINAPI CloseHandle(HANDLE object);
VIREO_WIN32_API BOOL WINAPI DuplicateHandle(HANDLE sourceProcess, HANDLE source,
                                            HANDLE targetProcess, LPHANDLE target, DWORD access,
                                            BOOL inherit, DWORD options);
VIREO_WIN32_API HANDLE WINAPI GetCurrentProcess(void);
// A manual-reset event stays signalled until ResetEvent, while an auto-reset event releases one
// waiter and then clears itself.
VIREO_WIN32_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                           BOOL initialState, LPCSTR name);
VIREO_WIN32_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                           BOOL initialState, LPCWSTR name);
VIREO_WIN32_API BOOL WINAPI SetEvent(HANDLE event);
VIREO_WIN32_API BOOL WINAPI ResetEvent(HANDLE event);
VIREO_WIN32_API HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                                           LPCSTR name);
// OpenMutexA finds a mutex created under the same name and fails when there is none; only the
// owning thread may call ReleaseMutex.
VIREO_WIN32_API HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
VIREO_WIN32_API BOOL WINAPI ReleaseMutex(HANDLE mutex);
#define MUTEX_ALL_ACCESS 0x1F0001
#define SYNCHRONIZE 0x00100000L
// ReleaseSemaphore fails if it would raise the count above maximumCount.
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
// GetThreadPriority returns this value when the call fails.
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff
VIREO_WIN32_API DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
VIREO_WIN32_API DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects,
                                                    BOOL waitAll, DWORD milliseconds);
VIREO_WIN32_API void WINAPI Sleep(DWORD milliseconds);
// GetTickCount wraps after 2^32 milliseconds, about 49.7 days, so intervals are taken by unsigned
// subtraction or with GetTickCount64.
VIREO_WIN32_API DWORD WINAPI GetTickCount(void);
VIREO_WIN32_API ULONGLONG WINAPI GetTickCount64(void);
// Elapsed seconds are the counter difference divided by the frequency.
VIREO_WIN32_API BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count);
VIREO_WIN32_API BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency);
VIREO_WIN32_API void WINAPI GetSystemInfo(LPSYSTEM_INFO info);
VIREO_WIN32_API void WINAPI GetLocalTime(LPSYSTEMTIME time);

VIREO_WIN32_API void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
VIREO_WIN32_API void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);

// Increment and decrement return the new value, while Exchange returns the previous one.
VIREO_WIN32_API LONG WINAPI InterlockedIncrement(LONG volatile* value);
VIREO_WIN32_API LONG WINAPI InterlockedDecrement(LONG volatile* value);
VIREO_WIN32_API LONG WINAPI InterlockedExchange(LONG volatile* target, LONG value);

// files and devices
VIREO_WIN32_API HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD access, DWORD shareMode,
                                          LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                                          DWORD flagsAndAttributes, HANDLE templateFile);
// On an overlapped handle, a read or write that has not finished returns FALSE with
// ERROR_IO_PENDING, and the result is collected later through GetOverlappedResult.
VIREO_WIN32_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead,
                                     LPDWORD bytesRead, LPOVERLAPPED overlapped);
VIREO_WIN32_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                      LPDWORD bytesWritten, LPOVERLAPPED overlapped);
VIREO_WIN32_API DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
VIREO_WIN32_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh,
                                            DWORD moveMethod);
VIREO_WIN32_API BOOL WINAPI DeleteFileA(LPCSTR fileName);
VIREO_WIN32_API BOOL WINAPI CreateDirectoryA(LPCSTR pathName, LPSECURITY_ATTRIBUTES attributes);
// A path is a directory when the result is not INVALID_FILE_ATTRIBUTES and has the directory bit
// set.
VIREO_WIN32_API DWORD WINAPI GetFileAttributesA(LPCSTR fileName);
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
// Control codes built with METHOD_IN_DIRECT or METHOD_OUT_DIRECT pass the output buffer to the
// driver directly rather than through a system copy.
VIREO_WIN32_API BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                            DWORD inBufferSize, LPVOID outBuffer,
                                            DWORD outBufferSize, LPDWORD bytesReturned,
                                            LPOVERLAPPED overlapped);
VIREO_WIN32_API BOOL WINAPI GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped,
                                                LPDWORD bytesTransferred, BOOL wait);
VIREO_WIN32_API BOOL WINAPI CancelIo(HANDLE file);
// CancelIo cancels only the calling thread's requests on the handle, while CancelIoEx cancels the
// one given overlapped request, or all requests when that argument is NULL.
VIREO_WIN32_API BOOL WINAPI CancelIoEx(HANDLE file, LPOVERLAPPED overlapped);

// global memory
VIREO_WIN32_API HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
VIREO_WIN32_API HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
VIREO_WIN32_API LPVOID WINAPI GlobalLock(HGLOBAL memory);
VIREO_WIN32_API BOOL WINAPI GlobalUnlock(HGLOBAL memory);
VIREO_WIN32_API SIZE_T WINAPI GlobalSize(HGLOBAL memory);
VIREO_WIN32_API HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
// GlobalHandle maps a locked pointer back to its handle.
VIREO_WIN32_API HGLOBAL WINAPI GlobalHandle(LPCVOID memory);

// modules and resources
VIREO_WIN32_API HMODULE WINAPI LoadLibraryA(LPCSTR fileName);
// Loads are counted, so a module stays mapped until every LoadLibraryA has a matching FreeLibrary.
VIREO_WIN32_API BOOL WINAPI FreeLibrary(HMODULE module);
VIREO_WIN32_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
VIREO_WIN32_API HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
// When the buffer is too small the name is cut off and the return value equals size.
VIREO_WIN32_API DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

VIREO_EXTERN_C_END
