// The COM runtime: per-thread initialisation, object creation by class
// identifier, the task allocator, identifier text forms, BSTR and VARIANT
// helpers. Implemented by the platform's com library.
//
// Classes are found first among the runtime's built-in classes, then through
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value names
// the module that exports DllGetClassObject.
#pragma once

#include <basetyps.h>
#include <guiddef.h>
#include <oaidl.h>
#include <objidl.h>
#include <ocidl.h>
#include <unknwn.h>
#include <windows.h>
#include <wtypes.h>

typedef enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

// The signatures of an in-process server's exports.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)(void);

extern "C" {

// Per thread. The first call on a thread gives S_OK, later ones S_FALSE (each
// needs its CoUninitialize); asking for the other concurrency model than the
// thread already has gives RPC_E_CHANGED_MODE.
VIREO_COM_API HRESULT STDAPICALLTYPE CoInitialize(LPVOID pvReserved);
VIREO_COM_API HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
VIREO_COM_API void STDAPICALLTYPE CoUninitialize(void);

// Need CoInitialize(Ex) on the calling thread (CO_E_NOTINITIALIZED otherwise).
// REGDB_E_CLASSNOTREG for a class that is neither built in nor registered.
VIREO_COM_API HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter,
                                                      DWORD dwClsContext, REFIID riid, LPVOID* ppv);
VIREO_COM_API HRESULT STDAPICALLTYPE CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext,
                                                      LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Asks every server module COM loaded whether it can be unloaded
// (DllCanUnloadNow) and unloads those that answer S_OK.
VIREO_COM_API void STDAPICALLTYPE CoFreeUnusedLibraries(void);

VIREO_COM_API LPVOID STDAPICALLTYPE CoTaskMemAlloc(SIZE_T cb);
VIREO_COM_API LPVOID STDAPICALLTYPE CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
VIREO_COM_API void STDAPICALLTYPE CoTaskMemFree(LPVOID pv);
VIREO_COM_API HRESULT STDAPICALLTYPE CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case. StringFromGUID2
// returns the characters written including the terminating NUL (39), or 0
// when cchMax is too small.
VIREO_COM_API int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
VIREO_COM_API HRESULT STDAPICALLTYPE StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
VIREO_COM_API HRESULT STDAPICALLTYPE StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Accepts the braced form in either case; CO_E_CLASSSTRING otherwise.
VIREO_COM_API HRESULT STDAPICALLTYPE CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
VIREO_COM_API HRESULT STDAPICALLTYPE IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

VIREO_COM_API BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz);
VIREO_COM_API BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* strIn, UINT ui);
VIREO_COM_API void STDAPICALLTYPE SysFreeString(BSTR bstrString);
VIREO_COM_API UINT STDAPICALLTYPE SysStringLen(BSTR pbstr);

VIREO_COM_API void STDAPICALLTYPE VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (a BSTR, a reference) and leaves it VT_EMPTY.
VIREO_COM_API HRESULT STDAPICALLTYPE VariantClear(VARIANTARG* pvarg);
VIREO_COM_API HRESULT STDAPICALLTYPE VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);

}  // extern "C"
