// The interface and class identifiers of the COM test server module.
#pragma once

#include <objbase.h>

DEFINE_GUID(IID_ITestAdder, 0x6D1A2C41, 0x8E2B, 0x4F43, 0x9B, 0x1E, 0x3C, 0x55, 0x7A, 0x10, 0x22,
            0x01);
// Served by the module.
DEFINE_GUID(CLSID_TestAdder, 0x6D1A2C42, 0x8E2B, 0x4F43, 0x9B, 0x1E, 0x3C, 0x55, 0x7A, 0x10, 0x22,
            0x02);
// Registered to the module in tests, but not served by it.
DEFINE_GUID(CLSID_TestNotServed, 0x6D1A2C43, 0x8E2B, 0x4F43, 0x9B, 0x1E, 0x3C, 0x55, 0x7A, 0x10,
            0x22, 0x03);

struct ITestAdder : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) = 0;
};
