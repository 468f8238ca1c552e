// Result codes: HRESULT construction and testing, and the standard COM and
// Win32-facility codes the system and its runtime return.
#pragma once

#include <stdint.h>
#include <windows.h>

// Severity is the top bit of an HRESULT and the facility sits in bits 16 to 28, as the 0x1FFF mask
// in HRESULT_FACILITY shows; the code takes the low 16 bits.
#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_STORAGE 3
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define FACILITY_WINDOWS 8

// SUCCEEDED and FAILED test only the sign, so S_FALSE (1) counts as success and any value with the
// top bit set counts as failure.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// IS_ERROR shifts the unsigned value so the sign bit lands in bit 0, which gives the same answer
// as FAILED for every value.
#define IS_ERROR(hr) (((uint32_t)(hr)) >> 31 == SEVERITY_ERROR)
// For E_INVALIDARG (0x80070057), HRESULT_CODE gives 0x57 and HRESULT_FACILITY gives 7, which is
// FACILITY_WIN32.
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) ((((uint32_t)(hr)) >> 31) & 0x1)
// Each part is cast to uint32_t before shifting, so a severity of 1 moved into bit 31 never
// overflows a signed int; code is not masked, so a code above 0xFFFF spills into the facility
// bits. MAKE_HRESULT(SEVERITY_ERROR, FACILITY_WIN32, 5) is 0x80070005, the same value as
// E_ACCESSDENIED.
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((uint32_t)(sev) << 31) | ((uint32_t)(fac) << 16) | ((uint32_t)(code))))
#define MAKE_SCODE(sev, fac, code) MAKE_HRESULT(sev, fac, code)
// A Win32 error code as an HRESULT of the Win32 facility; 0 stays S_OK.
#define HRESULT_FROM_WIN32(x) \
  ((HRESULT)(x) <= 0          \
       ? (HRESULT)(x)         \
       : (HRESULT)((((uint32_t)(x)) & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u))
// ResultFromScode and GetScode are plain casts, because SCODE and HRESULT share one representation
// here.
#define ResultFromScode(sc) ((HRESULT)(sc))
#define GetScode(hr) ((SCODE)(hr))

// GetScode names SCODE before this typedef, which still works because a macro is expanded only
// where it is used.
typedef LONG SCODE;

// NOERROR is a bare 0 with no HRESULT cast, and it compares equal to S_OK.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define NOERROR 0

// Each constant is written as unsigned hex and then cast, so it becomes a negative HRESULT and
// FAILED holds for it.
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_ABORT ((HRESULT)0x80004004u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_PENDING ((HRESULT)0x8000000Au)
// The 0x8007 codes carry facility 7, so HRESULT_FROM_WIN32 of their low word gives them back; for
// example, HRESULT_FROM_WIN32(0x57) gives E_INVALIDARG.
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_HANDLE ((HRESULT)0x80070006u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)

#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define REGDB_E_READREGDB ((HRESULT)0x80040150u)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151u)
#define REGDB_E_KEYMISSING ((HRESULT)0x80040152u)
#define REGDB_E_INVALIDVALUE ((HRESULT)0x80040153u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#define CO_E_ALREADYINITIALIZED ((HRESULT)0x800401F1u)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3u)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8u)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9u)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003u)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008u)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200u)
#define SELFREG_E_CLASS ((HRESULT)0x80040201u)
