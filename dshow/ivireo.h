// IVireo: the camera control interface of the capture filter and of its
// output pin. The filter's implementation checks the out pointers and
// forwards every call to the pin; the pin's implementation stores the
// settings and starts the camera operations. Clients (property pages,
// applications) include this header; the method order is the interface's
// binary contract.
#pragma once

#include <guiddef.h>
#include <unknwn.h>
#include <windows.h>

// {BB40A64C-B6B4-4C54-AD92-D9C64C7E2476}
DEFINE_GUID(IID_IVireo, 0xBB40A64C, 0xB6B4, 0x4C54, 0xAD, 0x92, 0xD9, 0xC6, 0x4C, 0x7E, 0x24, 0x76);

// The capture filter.
// {C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC2}
DEFINE_GUID(CLSID_Vireo, 0xC47E22DC, 0xE6DC, 0x4CF0, 0x99, 0x5D, 0x71, 0xB2, 0xE1, 0xE1, 0xCF,
            0xC2);

// The camera settings page, named by the filter's property page list.
// {0EF894F5-C304-46F5-B0D1-59CDEAE73AE2}
DEFINE_GUID(CLSID_SetupPage, 0x0EF894F5, 0xC304, 0x46F5, 0xB0, 0xD1, 0x59, 0xCD, 0xEA, 0xE7, 0x3A,
            0xE2);

// The video size page, named by the output pin's property page list.
// {45B9F7D7-0E59-4AE2-960A-21BB26C022DB}
DEFINE_GUID(CLSID_SizePropertyPage, 0x45B9F7D7, 0x0E59, 0x4AE2, 0x96, 0x0A, 0x21, 0xBB, 0x26, 0xC0,
            0x22, 0xDB);

// Sizes: 0 = 2048 × 1536, 1 = 1024 × 768, 2 = 640 × 480. Flags are 32-bit
// (non-zero = on); white-balance gains 64 = 1.0; gamma × 100; power
// frequency 1 = 50 Hz, 0 = 60 Hz; speed 0 = normal, 1 = high; exposure time
// in sensor rows; row time in microseconds.
struct IVireo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetVideoSize(INT* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVideoSize(INT size) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green,
                                                    BYTE* blue) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green,
                                                    BYTE blue) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetExposure(BOOL* autoExposure, BYTE* target,
                                                WORD* exposureTime, WORD* analogGain) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime,
                                                WORD analogGain) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSpeed(BYTE* speed) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpeed(BYTE speed) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGamma(BYTE* gamma) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetGamma(BYTE gamma) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContrast(BYTE* contrast) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetContrast(BYTE contrast) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSaturation(BOOL* enable, BYTE* saturation) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSaturation(BOOL enable, BYTE saturation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMonoMode(BOOL* mono) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMonoMode(BOOL mono) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVFlip(BOOL* flip) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVFlip(BOOL flip) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPowerFrequency(BOOL fiftyHertz) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPowerFrequency(BOOL* fiftyHertz) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveSettings() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetParameterGroup(BYTE group) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParameterGroup(BYTE* group) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHFlip(BOOL* flip) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHFlip(BOOL flip) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRowTime(DWORD* rowTime) = 0;
};
