// CPushPinVireo: the capture filter's single output pin and the module's
// camera object. It offers 24-bit RGB video in the three sensor sizes, lets
// applications choose the size (IAMStreamConfig, IVireo), declares itself a
// capture pin (IKsPropertySet), names the video size page and, on its
// streaming thread, turns each processed camera frame into a time-stamped
// media sample.
#pragma once

#include <streams.h>
#include <windows.h>

#include <atomic>

#include "camera/camera_core.h"
#include "dshow/ivireo.h"

class CPushPinVireo final : public CSourceStream,
                            public IAMStreamConfig,
                            public IKsPropertySet,
                            public ISpecifyPropertyPages,
                            public IVireo {
 public:
  // Adds itself to the filter's pin list and loads the active settings group.
  CPushPinVireo(HRESULT* phr, CSource* filter);
  // Closes the camera and saves the settings.
  ~CPushPinVireo() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Media type negotiation.
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT SetMediaType(const CMediaType* pMediaType) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT BreakConnect() override;
  // Stopping: the capture's reads are cancelled before the streaming thread
  // is told to stop.
  HRESULT Inactive() override;

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
  STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

  // IKsPropertySet
  STDMETHODIMP Set(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                   LPVOID pPropData, DWORD cbPropData) override;
  STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData,
                   LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) override;
  STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  // IVireo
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

 protected:
  // Streaming thread.
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT OnThreadStartPlay() override;
  HRESULT DoBufferProcessingLoop() override;

 private:
  CCritSec* StateLock() { return m_pFilter->pStateLock(); }

  CameraCore core_;
  // End time of the last delivered sample (100 ns); streaming thread only.
  REFERENCE_TIME streamTime = 0;
  // Set by IAMStreamConfig::SetFormat: from then on a connection may only
  // use the size of eVireoSize.
  std::atomic<BOOL> formatFixed{FALSE};
};
