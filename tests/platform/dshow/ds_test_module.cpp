// "DsTestFilter.ax": a filter module built on the base classes the way a
// real one is: a factory template table with setup data for the source, a
// second class without, DllMain passing to DllEntryPoint, and registration
// through AMovieDllRegisterServer2.
#include <streams.h>

#include "test_filters.h"

using vireo::dstest::CLSID_TestSink;
using vireo::dstest::CLSID_TestSource;
using vireo::dstest::CTestSource;

namespace {

LONG initCalls = 0;  // +1 per load call of an init routine, +100 per unload call

void CALLBACK InitRoutine(BOOL loading, const CLSID* /*clsid*/) {
  initCalls += loading ? 1 : 100;
}

// A class whose construction reports a failure.
CUnknown* WINAPI CreateFailing(LPUNKNOWN outer, HRESULT* phr) {
  CUnknown* object = CTestSource::CreateInstance(outer, phr);
  *phr = E_ACCESSDENIED;
  return object;
}

const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
WCHAR kPinName[] = L"Preview";
const AMOVIESETUP_PIN kPins[] = {
    {kPinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, NULL, 1, kPinTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_TestSource, L"Test Source", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Test Source", &CLSID_TestSource, CTestSource::CreateInstance, InitRoutine, &kSetup},
    {L"Test Failing", &CLSID_TestSink, CreateFailing, NULL, NULL},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return DllEntryPoint(instance, reason, reserved);
}

STDAPI DllRegisterServer() {
  return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer() {
  return AMovieDllRegisterServer2(FALSE);
}

STDAPI_(LONG) DsTestInitCalls() {
  return initCalls;
}
