// The registry. Implemented by the platform's win32 library (SQLite store).
#pragma once

#include <winbase.h>

// ---------------------------------------------------------------- registry
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
// Each predefined key goes through LONG before ULONG_PTR, so it is sign-extended where ULONG_PTR
// is 64 bits: 0x80000001 becomes 0xFFFFFFFF80000001.
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))
// Access rights combine with OR. The single bits here are the low six; the composite masks below
// add higher bits.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
// KEY_READ is 0x20000 | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY (0x19). KEY_WRITE is
// 0x20000 | KEY_SET_VALUE | KEY_CREATE_SUB_KEY (0x6). KEY_EXECUTE has the same value as KEY_READ.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
// KEY_ALL_ACCESS includes all six single rights above in its low 0x3F.
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_OPTION_VOLATILE 0x00000001
// RegCreateKeyExA writes one of these two through disposition, telling the caller whether the key
// was made or already existed.
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002
// These are value type codes. This header leaves 6, 8, 9 and 10 undefined, and
// REG_DWORD_LITTLE_ENDIAN is the same value as REG_DWORD.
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
// LSTATUS is a plain LONG, not an HRESULT; HRESULT_FROM_WIN32 in winerror.h turns a positive
// status into a failing HRESULT.
typedef LONG LSTATUS;

VIREO_EXTERN_C_BEGIN

// registry
VIREO_WIN32_API LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved,
                                               LPSTR className, DWORD options, REGSAM desired,
                                               LPSECURITY_ATTRIBUTES attributes, PHKEY result,
                                               LPDWORD disposition);
VIREO_WIN32_API LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired,
                                             PHKEY result);
// dataSize works both ways: on entry it holds the capacity of data, and on return the number of
// bytes the value takes. type receives one of the REG_ codes above.
VIREO_WIN32_API LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved,
                                                LPDWORD type, LPBYTE data, LPDWORD dataSize);
VIREO_WIN32_API LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved,
                                              DWORD type, const BYTE* data, DWORD dataSize);
VIREO_WIN32_API LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName);
// RegDeleteKeyA removes a single key, while RegDeleteTreeA also removes everything beneath subKey.
VIREO_WIN32_API LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey);
VIREO_WIN32_API LSTATUS WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey);
// The enumerators are driven by index, so callers step it upward from 0 until the call stops
// succeeding. nameSize and valueNameSize are in/out the same way as dataSize.
VIREO_WIN32_API LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                                             LPDWORD reserved, LPSTR className,
                                             LPDWORD classNameSize, PFILETIME lastWriteTime);
VIREO_WIN32_API LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName,
                                             LPDWORD valueNameSize, LPDWORD reserved, LPDWORD type,
                                             LPBYTE data, LPDWORD dataSize);
// Every key opened or created through a PHKEY result is released here.
VIREO_WIN32_API LSTATUS WINAPI RegCloseKey(HKEY key);

VIREO_EXTERN_C_END
