// The module's outer shell: the class factory table, the filter's
// registration data, the entry point and the two registration exports.
// DllGetClassObject and DllCanUnloadNow come from the base classes, built on
// the table below.
#include <streams.h>
#include <windows.h>

#include "dshow/ivireo.h"
#include "dshow/module_language.h"
#include "dshow/size_property_page.h"
#include "dshow/vireo_filter.h"
#include "settingspage/filter_setup_page.h"

namespace {

constexpr WCHAR kFilterName[] = L"Torka K7Q 3.1M Camera";

const AMOVIESETUP_MEDIATYPE kSetupMediaType = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};

// The pin as the registration data names it; the pin the filter creates is
// called "Out". The registration structure takes a writable string.
WCHAR kSetupPinName[] = L"Preview";
const AMOVIESETUP_PIN kSetupPin = {
    kSetupPinName,
    FALSE,        // rendered
    TRUE,         // output
    FALSE,        // zero instances allowed
    FALSE,        // many instances
    &CLSID_NULL,  // connects to filter
    NULL,         // connects to pin
    1,            // media types
    &kSetupMediaType,
};

const AMOVIESETUP_FILTER kSetupFilter = {&CLSID_Vireo, kFilterName, MERIT_DO_NOT_USE, 1,
                                         &kSetupPin};

// The camera settings page with the resources of the module's language.
CUnknown* WINAPI CreateSetupPage(LPUNKNOWN pUnkOuter, HRESULT* phr) {
  return CSetupPage::Create(pUnkOuter, phr, ResourceLanguageFlag());
}

HRESULT CreateFilterMapper(IFilterMapper2** mapper) {
  *mapper = NULL;
  return CoCreateInstance(CLSID_FilterMapper2, NULL, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                          reinterpret_cast<void**>(mapper));
}

}  // namespace

// The creatable classes: the filter, the pin's video size page and the
// filter's camera settings page. Registration makes every one a COM server
// of this module; only the filter has setup data for the filter mapper.
CFactoryTemplate g_Templates[] = {
    {kFilterName, &CLSID_Vireo, CVireo::CreateInstance, NULL, &kSetupFilter},
    {L"TKK7Q SizePage", &CLSID_SizePropertyPage, CSizePropertyPage::CreateInstance, NULL, NULL},
    {L"TKK7Q SetupPage", &CLSID_SetupPage, CreateSetupPage, NULL, NULL},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID lpReserved) {
  if (dwReason == DLL_PROCESS_ATTACH) ChooseResourceLanguage();
  return DllEntryPoint(hInstance, dwReason, lpReserved);
}

// COM must already be initialised on the calling thread.
STDAPI DllRegisterServer() {
  // The COM classes, and the filter in the mapper's default category.
  HRESULT hr = AMovieDllRegisterServer2(TRUE);
  if (FAILED(hr)) return hr;

  IFilterMapper2* mapper = NULL;
  hr = CreateFilterMapper(&mapper);
  if (FAILED(hr)) return hr;

  // The filter as a video capture device: one output pin of category
  // capture carrying Video / RGB24.
  const REGPINTYPES pinTypes = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
  REGFILTERPINS2 pin;
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.cInstances = 1;
  pin.nMediaTypes = 1;
  pin.lpMediaType = &pinTypes;
  pin.nMediums = 0;
  pin.lpMedium = NULL;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 filter;
  filter.dwVersion = 2;
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins2 = 1;
  filter.rgPins2 = &pin;
  hr = mapper->RegisterFilter(CLSID_Vireo, kFilterName, NULL, &CLSID_VideoInputDeviceCategory,
                              kFilterName, &filter);
  mapper->Release();
  return hr;
}

STDAPI DllUnregisterServer() {
  HRESULT hr = AMovieDllRegisterServer2(FALSE);
  if (FAILED(hr)) return hr;

  IFilterMapper2* mapper = NULL;
  hr = CreateFilterMapper(&mapper);
  if (FAILED(hr)) return hr;

  hr = mapper->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kFilterName, CLSID_Vireo);
  mapper->Release();
  return hr;
}
