// Property-page related interfaces: counted arrays of identifiers and the
// interface through which an object names its property pages.
#pragma once

#include <unknwn.h>
#include <wtypes.h>

DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00,
            0x34, 0x1D, 0x07);

// A counted array of GUIDs; pElems comes from CoTaskMemAlloc and the caller
// frees it with CoTaskMemFree.
typedef struct tagCAUUID {
  ULONG cElems;
  GUID* pElems;
} CAUUID, *LPCAUUID;

struct ISpecifyPropertyPages : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pPages) = 0;
};
