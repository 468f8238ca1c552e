// The filter mapper (CLSID_FilterMapper2): registers filters in categories,
// keeping each registration in the registry where the device enumerator
// finds it:
//
//   HKCR\CLSID\{category}\Instance\{instance}
//     FriendlyName  REG_SZ     the filter's name
//     CLSID         REG_SZ     the filter's class identifier, braced
//     FilterData    REG_BINARY the REGFILTER2 description (filter_data.h)
//
// The instance name defaults to the filter's class identifier, the category
// to CLSID_LegacyAmFilterCategory. Categories themselves are listed under
// the filter categories' own category (CreateCategory).
#pragma once

#include <streams.h>

#include <string>

namespace vireo::dshow::runtime {

// The category whose instances are the filter categories.
DEFINE_GUID(CLSID_ActiveMovieCategories, 0xDA4E3DA0, 0xD07D, 0x11D0, 0xBD, 0x50, 0x00, 0xA0, 0xC9,
            0x11, 0xCE, 0x86);

// "CLSID\{category}\Instance" under HKEY_CLASSES_ROOT.
std::string CategoryInstancesPath(REFCLSID category);

class FilterMapper : public CUnknown, public IFilterMapper2 {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  FilterMapper(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterMapper2
  STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                              LPCWSTR Description) override;
  STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                REFCLSID Filter) override;
  STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                              const CLSID* pclsidCategory, LPCOLESTR szInstance,
                              const REGFILTER2* prf2) override;
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch,
                                   DWORD dwMerit, BOOL bInputNeeded, DWORD cInputTypes,
                                   const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                   const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded,
                                   DWORD cOutputTypes, const GUID* pOutputTypes,
                                   const REGPINMEDIUM* pMedOut,
                                   const CLSID* pPinCategoryOut) override;
};

}  // namespace vireo::dshow::runtime
