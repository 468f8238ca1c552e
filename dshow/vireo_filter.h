// CVireo: the capture filter. A live source with one output pin
// (CPushPinVireo), the camera control interface IVireo (forwarded to the
// pin, which holds the camera), the camera settings page in its property
// page list, and the source flag.
#pragma once

#include <streams.h>
#include <windows.h>

#include "dshow/ivireo.h"

class CPushPinVireo;

class CVireo final : public CSource,
                     public IVireo,
                     public ISpecifyPropertyPages,
                     public IAMFilterMiscFlags {
 public:
  // Creation function of the class factory: the new filter's
  // non-delegating unknown, or NULL with the error in *phr.
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnkOuter, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // A live source cannot cue: paused answers VFW_S_CANT_CUE.
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pPages) override;
  // IAMFilterMiscFlags
  STDMETHODIMP_(ULONG) GetMiscFlags() override;

  // IVireo: pointer checks here (E_POINTER), then the pin does the work; the
  // pin's own result is not passed on.
  STDMETHODIMP GetVideoSize(INT* size) override;
  STDMETHODIMP SetVideoSize(INT size) override;
  STDMETHODIMP GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green, BYTE* blue) override;
  STDMETHODIMP SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green, BYTE blue) override;
  STDMETHODIMP GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                           WORD* analogGain) override;
  STDMETHODIMP SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime,
                           WORD analogGain) override;
  STDMETHODIMP GetSpeed(BYTE* speed) override;
  STDMETHODIMP SetSpeed(BYTE speed) override;
  STDMETHODIMP GetGamma(BYTE* gamma) override;
  STDMETHODIMP SetGamma(BYTE gamma) override;
  STDMETHODIMP GetContrast(BYTE* contrast) override;
  STDMETHODIMP SetContrast(BYTE contrast) override;
  STDMETHODIMP GetSaturation(BOOL* enable, BYTE* saturation) override;
  STDMETHODIMP SetSaturation(BOOL enable, BYTE saturation) override;
  STDMETHODIMP GetMonoMode(BOOL* mono) override;
  STDMETHODIMP SetMonoMode(BOOL mono) override;
  STDMETHODIMP GetVFlip(BOOL* flip) override;
  STDMETHODIMP SetVFlip(BOOL flip) override;
  STDMETHODIMP SetPowerFrequency(BOOL fiftyHertz) override;
  STDMETHODIMP GetPowerFrequency(BOOL* fiftyHertz) override;
  STDMETHODIMP SaveSettings() override;
  STDMETHODIMP SetParameterGroup(BYTE group) override;
  STDMETHODIMP GetParameterGroup(BYTE* group) override;
  STDMETHODIMP GetHFlip(BOOL* flip) override;
  STDMETHODIMP SetHFlip(BOOL flip) override;
  STDMETHODIMP GetRowTime(DWORD* rowTime) override;

 private:
  CVireo(LPUNKNOWN pUnkOuter, HRESULT* phr);
  // Destroys the pin (which closes the camera and saves the settings) before
  // the base class, whose pin list is then empty.
  ~CVireo() override;

  CPushPinVireo* m_pPin = NULL;
};
