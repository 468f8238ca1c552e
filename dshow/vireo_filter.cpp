/*
 * Implements the capture filter object: the class factory's creation function, ownership of its
 * single output pin, the interfaces the filter answers itself, and IVireo calls passed straight to
 * the pin. The pin is built in the constructor with the filter as its owner and deleted in the
 * destructor. Every IVireo method tests m_pPin, so a filter whose pin could not be made still
 * answers calls with valid pointers with S_OK and does nothing. All other interfaces fall through
 * to CSource.
 */
#include "dshow/vireo_filter.h"

#include <streams.h>
#include <windows.h>

#include <new>

#include "dshow/push_pin_vireo.h"

CUnknown* WINAPI CVireo::CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr) {
  HRESULT ignored = S_OK;
  // The constructor always writes *phr, so a caller passing NULL gets a local target instead.
  if (phr == NULL) phr = &ignored;
  CVireo* filter = new (std::nothrow) CVireo(pUnkOuter, phr);
  if (filter == NULL) {
    *phr = E_OUTOFMEMORY;
    return NULL;
  }
  // A failed construction is reported through *phr; the class factory
  // discards the object.
  return filter;
}

CVireo::CVireo(LPUNKNOWN pUnkOuter, HRESULT* phr) : CSource(NULL, pUnkOuter, CLSID_Vireo) {
  HRESULT hr = S_OK;
  // The pin adds itself to the base class's pin list.
  m_pPin = new (std::nothrow) CPushPinVireo(&hr, this);
  // A pin whose constructor failed stays in place and its error is passed on in *phr; only a
  // failed allocation becomes E_OUTOFMEMORY.
  if (m_pPin == NULL) hr = E_OUTOFMEMORY;
  *phr = hr;
}

CVireo::~CVireo() {
  // The pin removes itself from the base class's pin list.
  delete m_pPin;
  // Cleared so that any later forwarder call sees no pin.
  m_pPin = NULL;
}

STDMETHODIMP CVireo::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // The filter's own three interfaces are tested first; GetInterface hands out the pointer with a
  // reference added.
  if (riid == IID_IVireo) return GetInterface(static_cast<IVireo*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) {
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  }
  if (riid == IID_IAMFilterMiscFlags) {
    return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  }
  // Anything else, including IBaseFilter and IUnknown, is answered by CSource.
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CVireo::GetState(DWORD, FILTER_STATE* State) {
  CheckPointer(State, E_POINTER);
  // The state is read under the filter lock, so it is never read in the middle of a state change
  // that holds the same lock; the timeout argument is unused because nothing here waits.
  CAutoLock lock(m_pLock);
  *State = m_State;
  return m_State == State_Paused ? VFW_S_CANT_CUE : S_OK;
}

STDMETHODIMP CVireo::GetPages(CAUUID* pPages) {
  CheckPointer(pPages, E_POINTER);
  // The array comes from the COM task allocator and belongs to the caller afterwards.
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pPages->pElems == NULL) {
    // A count of 1 beside a null array would send a caller that trusts the
    // count through a null pointer.
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->cElems = 1;
  pPages->pElems[0] = CLSID_SetupPage;
  return S_OK;
}

STDMETHODIMP_(ULONG) CVireo::GetMiscFlags() {
  // Tells the filter graph manager that this filter is a source of data.
  return AM_FILTER_MISC_FLAGS_IS_SOURCE;
}

// ------------------------------------------------------------ IVireo
// Getters check every out pointer first; the pin's result is not returned.

STDMETHODIMP CVireo::GetVideoSize(INT* size) {
  CheckPointer(size, E_POINTER);
  // Without a pin, *size is left as the caller set it while S_OK is still returned.
  if (m_pPin != NULL) m_pPin->GetVideoSize(size);
  return S_OK;
}

STDMETHODIMP CVireo::SetVideoSize(INT size) {
  if (m_pPin != NULL) m_pPin->SetVideoSize(size);
  return S_OK;
}

STDMETHODIMP CVireo::GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green, BYTE* blue) {
  // All four pointers are tested before the pin is called, so a NULL among them leaves the others
  // unwritten.
  if (autoWhiteBalance == NULL || red == NULL || green == NULL || blue == NULL) return E_POINTER;
  if (m_pPin != NULL) m_pPin->GetWhiteBalance(autoWhiteBalance, red, green, blue);
  return S_OK;
}

STDMETHODIMP CVireo::SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green, BYTE blue) {
  if (m_pPin != NULL) m_pPin->SetWhiteBalance(autoWhiteBalance, red, green, blue);
  return S_OK;
}

STDMETHODIMP CVireo::GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                                 WORD* analogGain) {
  if (autoExposure == NULL || target == NULL || exposureTime == NULL || analogGain == NULL) {
    return E_POINTER;
  }
  if (m_pPin != NULL) m_pPin->GetExposure(autoExposure, target, exposureTime, analogGain);
  return S_OK;
}

STDMETHODIMP CVireo::SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime,
                                 WORD analogGain) {
  if (m_pPin != NULL) m_pPin->SetExposure(autoExposure, target, exposureTime, analogGain);
  return S_OK;
}

STDMETHODIMP CVireo::GetSpeed(BYTE* speed) {
  CheckPointer(speed, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetSpeed(speed);
  return S_OK;
}

STDMETHODIMP CVireo::SetSpeed(BYTE speed) {
  if (m_pPin != NULL) m_pPin->SetSpeed(speed);
  return S_OK;
}

STDMETHODIMP CVireo::GetGamma(BYTE* gamma) {
  CheckPointer(gamma, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetGamma(gamma);
  return S_OK;
}

STDMETHODIMP CVireo::SetGamma(BYTE gamma) {
  if (m_pPin != NULL) m_pPin->SetGamma(gamma);
  return S_OK;
}

STDMETHODIMP CVireo::GetContrast(BYTE* contrast) {
  CheckPointer(contrast, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetContrast(contrast);
  return S_OK;
}

STDMETHODIMP CVireo::SetContrast(BYTE contrast) {
  if (m_pPin != NULL) m_pPin->SetContrast(contrast);
  return S_OK;
}

STDMETHODIMP CVireo::GetSaturation(BOOL* enable, BYTE* saturation) {
  if (enable == NULL || saturation == NULL) return E_POINTER;
  if (m_pPin != NULL) m_pPin->GetSaturation(enable, saturation);
  return S_OK;
}

STDMETHODIMP CVireo::SetSaturation(BOOL enable, BYTE saturation) {
  if (m_pPin != NULL) m_pPin->SetSaturation(enable, saturation);
  return S_OK;
}

STDMETHODIMP CVireo::GetMonoMode(BOOL* mono) {
  CheckPointer(mono, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetMonoMode(mono);
  return S_OK;
}

STDMETHODIMP CVireo::SetMonoMode(BOOL mono) {
  if (m_pPin != NULL) m_pPin->SetMonoMode(mono);
  return S_OK;
}

STDMETHODIMP CVireo::GetVFlip(BOOL* flip) {
  CheckPointer(flip, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetVFlip(flip);
  return S_OK;
}

STDMETHODIMP CVireo::SetVFlip(BOOL flip) {
  if (m_pPin != NULL) m_pPin->SetVFlip(flip);
  return S_OK;
}

STDMETHODIMP CVireo::SetPowerFrequency(BOOL fiftyHertz) {
  if (m_pPin != NULL) m_pPin->SetPowerFrequency(fiftyHertz);
  return S_OK;
}

STDMETHODIMP CVireo::GetPowerFrequency(BOOL* fiftyHertz) {
  CheckPointer(fiftyHertz, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetPowerFrequency(fiftyHertz);
  return S_OK;
}

STDMETHODIMP CVireo::SaveSettings() {
  if (m_pPin != NULL) m_pPin->SaveSettings();
  return S_OK;
}

STDMETHODIMP CVireo::SetParameterGroup(BYTE group) {
  if (m_pPin != NULL) m_pPin->SetParameterGroup(group);
  return S_OK;
}

STDMETHODIMP CVireo::GetParameterGroup(BYTE* group) {
  CheckPointer(group, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetParameterGroup(group);
  return S_OK;
}

STDMETHODIMP CVireo::GetHFlip(BOOL* flip) {
  CheckPointer(flip, E_POINTER);
  if (m_pPin != NULL) m_pPin->GetHFlip(flip);
  return S_OK;
}

STDMETHODIMP CVireo::SetHFlip(BOOL flip) {
  if (m_pPin != NULL) m_pPin->SetHFlip(flip);
  return S_OK;
}

STDMETHODIMP CVireo::GetRowTime(DWORD* rowTime) {
  CheckPointer(rowTime, E_POINTER);
  // IVireo has no setter for the row time; the value comes from the pin alone.
  if (m_pPin != NULL) m_pPin->GetRowTime(rowTime);
  return S_OK;
}
