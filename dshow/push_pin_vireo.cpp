#include "dshow/push_pin_vireo.h"

#include <streams.h>
#include <windows.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr WCHAR kPinName[] = L"Out";

// Buffers asked for when the downstream pin names no count.
constexpr LONG kDefaultBufferCount = 3;

// IAMStreamConfig capabilities: frame interval range in 100 ns units, and
// the bit rates as multiples of the sample size.
constexpr LONGLONG kMinFrameInterval = 1;
constexpr LONGLONG kMaxFrameInterval = 30;
constexpr LONGLONG kMinBitsPerSample = 8;
constexpr LONGLONG kMaxBitsPerSample = 240;
constexpr LONGLONG kLongMax = 0x7FFFFFFF;

DWORD ImageBytes(ResolutionMode mode) {
  return static_cast<DWORD>(ResolutionWidth(mode)) * static_cast<DWORD>(ResolutionHeight(mode)) *
         3u;
}

// The size index of an exact (width, height) pair, or -1.
ResolutionMode SizeIndex(LONG width, LONG height) {
  for (ResolutionMode mode = 0; mode < kResolutionModeCount; ++mode) {
    if (width == ResolutionWidth(mode) && height == ResolutionHeight(mode)) return mode;
  }
  return -1;
}

// The video header of a type's format block, or null when the block is
// missing or too small to hold one.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* type) {
  if (type->pbFormat == NULL || type->cbFormat < sizeof(VIDEOINFOHEADER)) return NULL;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

// Uncompressed bottom-up RGB24 of one of the three sizes.
HRESULT BuildMediaType(ResolutionMode mode, CMediaType* type) {
  if (mode < 0 || mode >= kResolutionModeCount) return E_UNEXPECTED;
  BYTE* block = type->AllocFormatBuffer(sizeof(VIDEOINFOHEADER));
  if (block == NULL) return E_OUTOFMEMORY;
  VIDEOINFOHEADER info;
  std::memset(&info, 0, sizeof(info));
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = ResolutionWidth(mode);
  info.bmiHeader.biHeight = ResolutionHeight(mode);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = ImageBytes(mode);
  std::memcpy(block, &info, sizeof(info));

  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&MEDIASUBTYPE_RGB24);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->SetTemporalCompression(FALSE);
  type->SetSampleSize(info.bmiHeader.biSizeImage);
  return S_OK;
}

}  // namespace

CPushPinVireo::CPushPinVireo(HRESULT* phr, CSource* filter)
    : CSourceStream(NULL, phr, filter, kPinName), core_(kFilterModuleProfile) {}

CPushPinVireo::~CPushPinVireo() {
  // core_ goes next: it closes the camera and then saves the settings.
}

STDMETHODIMP CPushPinVireo::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IVireo) return GetInterface(static_cast<IVireo*>(this), ppv);
  if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) {
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  }
  return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// ------------------------------------------------------------ media types

HRESULT CPushPinVireo::GetMediaType(int iPosition, CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  CAutoLock lock(StateLock());
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition >= kResolutionModeCount) return VFW_S_NO_MORE_ITEMS;
  return BuildMediaType(iPosition, pMediaType);
}

HRESULT CPushPinVireo::CheckMediaType(const CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  if (*pMediaType->Type() != MEDIATYPE_Video || !pMediaType->IsFixedSize() ||
      *pMediaType->Subtype() != MEDIASUBTYPE_RGB24) {
    return E_INVALIDARG;
  }
  const VIDEOINFOHEADER* info = VideoInfo(pMediaType);
  if (info == NULL) return E_INVALIDARG;
  const ResolutionMode size = core_.VideoSizeInUse();
  // Either row order is acceptable here; SetMediaType takes only bottom-up.
  const LONGLONG height = info->bmiHeader.biHeight;
  if (info->bmiHeader.biWidth != ResolutionWidth(size) ||
      (height < 0 ? -height : height) != ResolutionHeight(size)) {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT CPushPinVireo::SetMediaType(const CMediaType* pMediaType) {
  CheckPointer(pMediaType, E_POINTER);
  CAutoLock lock(StateLock());
  const VIDEOINFOHEADER* info = VideoInfo(pMediaType);
  if (info == NULL) return E_UNEXPECTED;
  if (info->bmiHeader.biBitCount != 24) return E_INVALIDARG;
  const ResolutionMode size = SizeIndex(info->bmiHeader.biWidth, info->bmiHeader.biHeight);
  if (size < 0) return E_INVALIDARG;
  if (formatFixed.load() && size != core_.GetVideoSize()) return E_INVALIDARG;
  const HRESULT hr = CSourceStream::SetMediaType(pMediaType);
  // The connection's size is the user's choice now, and every capture of
  // this connection starts in it, whatever group is loaded meanwhile.
  if (SUCCEEDED(hr)) core_.HoldVideoSize(size);
  return hr;
}

HRESULT CPushPinVireo::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
  CheckPointer(pAlloc, E_POINTER);
  CheckPointer(pProperties, E_POINTER);
  CAutoLock lock(StateLock());
  const VIDEOINFOHEADER* info = VideoInfo(&m_mt);
  if (info == NULL) return E_UNEXPECTED;
  if (pProperties->cBuffers == 0) pProperties->cBuffers = kDefaultBufferCount;
  pProperties->cbBuffer = static_cast<LONG>(info->bmiHeader.biSizeImage);
  ALLOCATOR_PROPERTIES actual;
  std::memset(&actual, 0, sizeof(actual));
  const HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cbBuffer < pProperties->cbBuffer) return E_FAIL;
  return S_OK;
}

HRESULT CPushPinVireo::BreakConnect() {
  CAutoLock lock(StateLock());
  // The next connection negotiates the user's choice, which a group loaded
  // while connected may have changed.
  core_.ReleaseVideoSize();
  return CSourceStream::BreakConnect();
}

// ------------------------------------------------------------ IAMStreamConfig

STDMETHODIMP CPushPinVireo::SetFormat(AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  if (pmt->majortype != MEDIATYPE_Video || !pmt->bFixedSizeSamples ||
      pmt->subtype != MEDIASUBTYPE_RGB24) {
    return E_INVALIDARG;
  }
  const VIDEOINFOHEADER* info = VideoInfo(pmt);
  if (info == NULL) return E_INVALIDARG;
  const ResolutionMode size = SizeIndex(info->bmiHeader.biWidth, info->bmiHeader.biHeight);
  if (size < 0) return E_INVALIDARG;
  if (!IsConnected()) {
    core_.SetVideoSize(size);
    formatFixed = TRUE;
    return S_OK;
  }
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // Connected and stopped: the size stays that of the connection; only
  // later connections are held to it.
  formatFixed = TRUE;
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetFormat(AM_MEDIA_TYPE** ppmt) {
  CheckPointer(ppmt, E_POINTER);
  CAutoLock lock(StateLock());
  CMediaType type;
  // While connected, the connection's format.
  const HRESULT hr = BuildMediaType(core_.VideoSizeInUse(), &type);
  if (FAILED(hr)) return hr;
  *ppmt = CreateMediaType(&type);
  return *ppmt == NULL ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP CPushPinVireo::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount != NULL) *piCount = kResolutionModeCount;
  if (piSize != NULL) *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (iIndex < 0) return E_INVALIDARG;
  if (iIndex >= kResolutionModeCount) return S_FALSE;
  CAutoLock lock(StateLock());
  CMediaType type;
  const HRESULT hr = BuildMediaType(iIndex, &type);
  if (FAILED(hr)) return hr;
  if (ppmt != NULL) {
    *ppmt = CreateMediaType(&type);
    if (*ppmt == NULL) return E_OUTOFMEMORY;
  }
  if (pSCC != NULL) {
    const SIZE size = {ResolutionWidth(iIndex), ResolutionHeight(iIndex)};
    const LONGLONG sampleBytes = ImageBytes(iIndex);
    VIDEO_STREAM_CONFIG_CAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.guid = *type.FormatType();
    caps.InputSize = size;
    caps.MinCroppingSize = size;
    caps.MaxCroppingSize = size;
    caps.MinOutputSize = size;
    caps.MaxOutputSize = size;
    caps.MinFrameInterval = kMinFrameInterval;
    caps.MaxFrameInterval = kMaxFrameInterval;
    // The field is a signed 32-bit number: at 2048 x 1536 the largest rate
    // (2,264,924,160) does not fit and is reported as the largest value that
    // does.
    caps.MinBitsPerSecond = static_cast<LONG>(std::min(sampleBytes * kMinBitsPerSample, kLongMax));
    caps.MaxBitsPerSecond = static_cast<LONG>(std::min(sampleBytes * kMaxBitsPerSample, kLongMax));
    // The caller's buffer need not be aligned for the structure.
    std::memcpy(pSCC, &caps, sizeof(caps));
  }
  return S_OK;
}

// ------------------------------------------------------------ IKsPropertySet

STDMETHODIMP CPushPinVireo::Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) {
  return E_NOTIMPL;
}

STDMETHODIMP CPushPinVireo::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD,
                                LPVOID pPropData, DWORD cbPropData, DWORD* pcbReturned) {
  if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (pPropData == NULL && pcbReturned == NULL) return E_POINTER;
  if (pcbReturned != NULL) *pcbReturned = sizeof(GUID);
  if (pPropData == NULL) return S_OK;
  if (cbPropData < sizeof(GUID)) return E_UNEXPECTED;
  std::memcpy(pPropData, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
  return S_OK;
}

STDMETHODIMP CPushPinVireo::QuerySupported(REFGUID guidPropSet, DWORD dwPropID,
                                           DWORD* pTypeSupport) {
  if (guidPropSet != AMPROPSETID_Pin) return E_PROP_SET_UNSUPPORTED;
  if (dwPropID != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
  if (pTypeSupport != NULL) *pTypeSupport = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

// ------------------------------------------------------------ ISpecifyPropertyPages

STDMETHODIMP CPushPinVireo::GetPages(CAUUID* pPages) {
  CheckPointer(pPages, E_POINTER);
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pPages->pElems == NULL) {
    // A count of 1 beside a null array would send a caller that trusts the
    // count through a null pointer.
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->cElems = 1;
  pPages->pElems[0] = CLSID_SizePropertyPage;
  return S_OK;
}

// ------------------------------------------------------------ streaming thread

HRESULT CPushPinVireo::OnThreadCreate() {
  streamTime = 0;
  return core_.OpenCamera() == NULL ? E_FAIL : S_OK;
}

HRESULT CPushPinVireo::OnThreadStartPlay() {
  if (!core_.CaptureRunning()) return E_FAIL;
  core_.StartStreaming();
  return S_OK;
}

HRESULT CPushPinVireo::Inactive() {
  // The streaming thread may be waiting in a read for a camera that stopped
  // sending (on one processor it reads itself); the stop command would never
  // reach it.
  core_.StopCapture();
  return CSourceStream::Inactive();
}

HRESULT CPushPinVireo::OnThreadDestroy() {
  core_.CloseCamera();
  return S_OK;
}

HRESULT CPushPinVireo::DoBufferProcessingLoop() {
  OnThreadStartPlay();
  Command command;
  do {
    while (!CheckRequest(&command)) {
      IMediaSample* sample = NULL;
      if (FAILED(GetDeliveryBuffer(&sample, NULL, NULL, 0))) {
        Sleep(1);
        continue;
      }
      HRESULT hr = FillBuffer(sample);
      if (hr == S_OK) {
        hr = Deliver(sample);
        sample->Release();
        if (hr != S_OK) return S_OK;
      } else if (hr == S_FALSE) {
        // No frame this time; the stream goes on.
        sample->Release();
      } else {
        sample->Release();
        DeliverEndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        return hr;
      }
    }
    if (command == CMD_RUN || command == CMD_PAUSE) {
      Reply(S_OK);
    } else if (command != CMD_STOP) {
      Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
  } while (command != CMD_STOP);
  return S_FALSE;
}

HRESULT CPushPinVireo::FillBuffer(IMediaSample* pSample) {
  if (!core_.CaptureRunning()) return E_FAIL;
  CheckPointer(pSample, E_POINTER);
  const VIDEOINFOHEADER* info = VideoInfo(&m_mt);
  if (info == NULL) return E_FAIL;
  BYTE* data = NULL;
  if (FAILED(pSample->GetPointer(&data)) || data == NULL) return E_FAIL;
  if (pSample->GetSize() < static_cast<LONG>(info->bmiHeader.biSizeImage)) return E_FAIL;

  const int result =
      core_.GrabFrame(data, info->bmiHeader.biWidth, info->bmiHeader.biHeight, GetRequestHandle());
  if (result < 0) return E_FAIL;
  if (result == 0) return S_FALSE;

  // Stamp the sample with the sensor's frame period in whole milliseconds.
  const LONG periodMs = core_.FramePeriodMs();
  REFERENCE_TIME start = streamTime;
  REFERENCE_TIME end = start + static_cast<REFERENCE_TIME>(periodMs) * MILLISECONDS;
  streamTime = end;
  pSample->SetTime(&start, &end);
  pSample->SetSyncPoint(TRUE);
  return S_OK;
}

// ------------------------------------------------------------ IVireo
// Each method is the camera core's operation; the pin adds the COM results
// (E_FAIL for a null out pointer) and, for the video size, the connection.

STDMETHODIMP CPushPinVireo::GetVideoSize(INT* size) {
  if (size == NULL) return E_FAIL;
  *size = core_.GetVideoSize();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetVideoSize(INT size) {
  CAutoLock lock(StateLock());
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  return core_.SetVideoSize(size) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CPushPinVireo::GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green,
                                            BYTE* blue) {
  if (autoWhiteBalance == NULL || red == NULL || green == NULL || blue == NULL) return E_FAIL;
  core_.GetWhiteBalance(autoWhiteBalance, red, green, blue);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green,
                                            BYTE blue) {
  core_.SetWhiteBalance(autoWhiteBalance, red, green, blue);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                                        WORD* analogGain) {
  if (autoExposure == NULL || target == NULL || exposureTime == NULL || analogGain == NULL) {
    return E_FAIL;
  }
  core_.GetExposure(autoExposure, target, exposureTime, analogGain);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime,
                                        WORD analogGain) {
  core_.SetExposure(autoExposure, target, exposureTime, analogGain);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetSpeed(BYTE* speed) {
  if (speed == NULL) return E_FAIL;
  *speed = core_.GetSpeed();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetSpeed(BYTE speed) {
  core_.SetSpeed(speed);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetGamma(BYTE* gamma) {
  if (gamma == NULL) return E_FAIL;
  *gamma = core_.GetGamma();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetGamma(BYTE gamma) {
  core_.SetGamma(gamma);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetContrast(BYTE* contrast) {
  if (contrast == NULL) return E_FAIL;
  *contrast = core_.GetContrast();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetContrast(BYTE contrast) {
  core_.SetContrast(contrast);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetSaturation(BOOL* enable, BYTE* saturation) {
  if (enable == NULL || saturation == NULL) return E_FAIL;
  core_.GetSaturation(enable, saturation);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetSaturation(BOOL enable, BYTE saturation) {
  core_.SetSaturation(enable, saturation);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetMonoMode(BOOL* mono) {
  if (mono == NULL) return E_FAIL;
  *mono = core_.GetMonoMode();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetMonoMode(BOOL mono) {
  core_.SetMonoMode(mono);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetVFlip(BOOL* flip) {
  if (flip == NULL) return E_FAIL;
  *flip = core_.GetVFlip();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetVFlip(BOOL flip) {
  core_.SetVFlip(flip);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetPowerFrequency(BOOL fiftyHertz) {
  core_.SetPowerFrequency(fiftyHertz);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetPowerFrequency(BOOL* fiftyHertz) {
  if (fiftyHertz == NULL) return E_FAIL;
  *fiftyHertz = core_.GetPowerFrequency();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SaveSettings() {
  core_.SaveSettings();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetParameterGroup(BYTE group) {
  // No state lock: the connected size is held by the core, which a group
  // load never changes, so a group click need not wait for a graph that is
  // starting.
  core_.SetParameterGroup(group);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetParameterGroup(BYTE* group) {
  if (group == NULL) return E_FAIL;
  *group = core_.GetParameterGroup();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetHFlip(BOOL* flip) {
  if (flip == NULL) return E_FAIL;
  *flip = core_.GetHFlip();
  return S_OK;
}

STDMETHODIMP CPushPinVireo::SetHFlip(BOOL flip) {
  core_.SetHFlip(flip);
  return S_OK;
}

STDMETHODIMP CPushPinVireo::GetRowTime(DWORD* rowTime) {
  if (rowTime == NULL) return E_FAIL;
  *rowTime = core_.GetRowTime();
  return S_OK;
}
