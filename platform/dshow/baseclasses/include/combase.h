// COM object support of the base classes: the live-object count, the
// aggregation-aware CUnknown, the factory template table and the class
// factory, and the module entry points built on them.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

#include "wxdebug.h"

#ifndef VIREO_STRMBASE_EXPORT
#define VIREO_STRMBASE_EXPORT __attribute__((visibility("default")))
#endif

// The module's instance handle, set by DllEntryPoint.
extern HINSTANCE g_hInst;

// Counts the live objects of the module that contains the base classes;
// DllCanUnloadNow reports S_FALSE while any exist.
class CBaseObject {
 public:
  explicit CBaseObject(LPCTSTR pName);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  static LONG ObjectsActive();

 private:
  LPCTSTR m_pName;
};

// The non-delegating IUnknown of an object that may be aggregated: an
// aggregating outer object holds it, and the object's own interfaces delegate
// to the controlling unknown (GetOwner).
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  // pUnk: the outer unknown when aggregated, else NULL (the object controls
  // itself).
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  virtual ~CUnknown();

  // The controlling unknown: the outer object's, or this object's
  // non-delegating unknown.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  // IID_IUnknown gives the non-delegating unknown (NonDelegatingUnknown());
  // derived classes add their interfaces and call this for the rest.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0.
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // This object's non-delegating unknown as an IUnknown: its methods are the
  // NonDelegating* ones. Its address is the object's COM identity when it is
  // not aggregated.
  LPUNKNOWN NonDelegatingUnknown() { return &m_inner; }

 protected:
  volatile LONG m_cRef;

 private:
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown* object) : object_(object) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      return object_->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return object_->NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return object_->NonDelegatingRelease(); }

   private:
    CUnknown* object_;
  };

  Inner m_inner;
  const LPUNKNOWN m_pUnknown;
};

// Hands out `pUnk` through *ppv with a reference added. Used by
// NonDelegatingQueryInterface implementations.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// The IUnknown methods of an object's own interfaces: all go to the
// controlling unknown.
#define DECLARE_IUNKNOWN                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { \
    return GetOwner()->QueryInterface(riid, ppv);                 \
  }                                                               \
  STDMETHODIMP_(ULONG) AddRef() override {                        \
    return GetOwner()->AddRef();                                  \
  }                                                               \
  STDMETHODIMP_(ULONG) Release() override {                       \
    return GetOwner()->Release();                                 \
  }

// A copy of pszString from CoTaskMemAlloc in *ppszReturn (E_OUTOFMEMORY,
// E_POINTER).
HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn);

// ------------------------------------------------------------ class factory
class CUnknown;
struct _AMOVIESETUP_FILTER;

// Creation function of a class: the new object (its CUnknown, whose
// non-delegating unknown is the object), or NULL; *phr receives the result of
// construction. The class factory discards an object reported as failed.
typedef CUnknown*(CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called for every class at module load (TRUE) and unload (FALSE).
typedef void(CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

// One creatable class of the module. The module defines the table
//   CFactoryTemplate g_Templates[] = {{name, &clsid, create, init, setup}, …};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
class CFactoryTemplate {
 public:
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const struct _AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
  CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

class CClassFactory : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* pTemplate);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // An aggregated object (pUnkOuter not NULL) can only be asked for
  // IID_IUnknown: CLASS_E_NOAGGREGATION otherwise.
  STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
  STDMETHODIMP LockServer(BOOL fLock) override;

  static BOOL IsLocked();

 private:
  const CFactoryTemplate* const m_pTemplate;
  volatile LONG m_cRef;
};

namespace vireo::dshow {

// What a class factory's CreateInstance does with a creation function:
// aggregation rule, construction, discarding a failed object, and
// QueryInterface for riid. Also used to offer base-class objects as the COM
// runtime's built-in classes.
HRESULT CreateComObject(LPFNNewCOMObject create, LPUNKNOWN pUnkOuter, REFIID riid, void** ppv);

}  // namespace vireo::dshow

// ------------------------------------------------------------ module entry
// The base classes' DLL entry routine, called from the module's DllMain:
// process attach records g_hInst and runs the templates' init routines,
// detach runs them again with FALSE. Returns TRUE.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

// The module's exported class-object entry points, built on g_Templates:
// CLASS_E_CLASSNOTAVAILABLE for a class not in the table.
extern "C" VIREO_STRMBASE_EXPORT HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rClsID,
                                                                          REFIID riid, void** pv);
// S_OK when no object of the module is alive and no server lock is held.
extern "C" VIREO_STRMBASE_EXPORT HRESULT STDAPICALLTYPE DllCanUnloadNow(void);
