// The module entry points built on the module's factory template table.
#include <objbase.h>

#include <new>

#include "combase.h"

// Set on process attach, before any class initialisation runs, and read where the module's own
// path is needed.
HINSTANCE g_hInst = NULL;

namespace {

void InitClasses(BOOL loading) {
  // Each template that has an init function is told of the load with TRUE and the unload with
  // FALSE, in table order.
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate& entry = g_Templates[i];
    if (entry.m_lpfnInit != NULL) entry.m_lpfnInit(loading, entry.m_ClsID);
  }
}

}  // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pv*/) {
  switch (ulReason) {
    case DLL_PROCESS_ATTACH:
      g_hInst = hInstance;
      InitClasses(TRUE);
      break;
    case DLL_PROCESS_DETACH:
      InitClasses(FALSE);
      break;
    default:
      break;
  }
  // Always TRUE, so no init function can make the load fail.
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {
  CheckPointer(pv, E_POINTER);
  *pv = NULL;
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate* entry = &g_Templates[i];
    if (!entry->IsClassID(rClsID)) continue;
    // A new factory is made on every call, for the first template whose class ID matches; AddRef
    // raises its count from 0 to the caller's one reference.
    auto* factory = new (std::nothrow) CClassFactory(entry);
    if (factory == NULL) return E_OUTOFMEMORY;
    factory->AddRef();
    *pv = static_cast<IClassFactory*>(factory);
    return NOERROR;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow(void) {
  // Unloading is allowed only when no server locks are held and no base objects remain; factories
  // handed out by DllGetClassObject count as base objects.
  if (CClassFactory::IsLocked() || CBaseObject::ObjectsActive() != 0) return S_FALSE;
  return S_OK;
}
