// The system device enumerator (CLSID_SystemDeviceEnum): lists the filters
// registered in a category (filter_mapper.h) as monikers. A moniker's
// storage is a property bag over the registration's registry values
// (FriendlyName, CLSID, …); binding it to an object creates the filter with
// CoCreateInstance from its CLSID value.
#pragma once

#include <streams.h>

#include <string>

namespace vireo::dshow::runtime {

class SystemDeviceEnum : public CUnknown, public ICreateDevEnum {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  SystemDeviceEnum(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ICreateDevEnum: S_FALSE and no enumerator when the category is missing
  // or empty. The list is taken when the enumerator is created.
  STDMETHODIMP CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                     DWORD dwFlags) override;
};

// A new moniker (one reference) for the registration `instance` of
// `category`, or nullptr when out of memory.
IMoniker* CreateDeviceMoniker(REFCLSID category, const std::string& instance);

}  // namespace vireo::dshow::runtime
