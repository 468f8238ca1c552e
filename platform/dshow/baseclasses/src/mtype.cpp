// Media types: CMediaType and the task-allocated AM_MEDIA_TYPE helpers.
#include "mtype.h"

#include <objbase.h>

#include <cstring>

namespace {

// Zeroes every field, pointers included, without freeing anything. Use it only on fresh structures
// or ones that FreeMediaType has already emptied.
void ClearType(AM_MEDIA_TYPE* mt) {
  std::memset(mt, 0, sizeof(*mt));
}

}  // namespace

// ------------------------------------------------------------ free functions
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt) {
  // Frees the format block if either the size or the pointer is set. Both are left zero
  // afterwards, so calling this a second time does nothing.
  if (mt.cbFormat != 0 || mt.pbFormat != NULL) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = NULL;
  }
  if (mt.pUnk != NULL) {
    mt.pUnk->Release();
    mt.pUnk = NULL;
  }
}

// Frees the contents and then the structure itself, so pmt must come from CoTaskMemAlloc, as
// CreateMediaType provides.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == NULL) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
  if (pmtTarget == NULL || pmtSource == NULL) return E_POINTER;
  *pmtTarget = *pmtSource;
  // The struct assignment above copied the GUIDs, flags and pointers shallowly. Here the format
  // block is deep-copied only when both its size and its pointer are set; otherwise both are
  // cleared.
  if (pmtSource->cbFormat != 0 && pmtSource->pbFormat != NULL) {
    pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
    // On allocation failure the target is left with no format and no pUnk, so a later
    // FreeMediaType on it does nothing.
    if (pmtTarget->pbFormat == NULL) {
      pmtTarget->cbFormat = 0;
      pmtTarget->pUnk = NULL;
      return E_OUTOFMEMORY;
    }
    std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
  } else {
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = NULL;
  }
  // The target now shares the source's pUnk, so it takes its own reference.
  if (pmtTarget->pUnk != NULL) pmtTarget->pUnk->AddRef();
  return S_OK;
}

// Returns a task-allocated copy that the caller frees with DeleteMediaType. Returns NULL for a
// null source or when either allocation fails.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  if (pSrc == NULL) return NULL;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (pmt == NULL) return NULL;
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    CoTaskMemFree(pmt);
    return NULL;
  }
  return pmt;
}

// ------------------------------------------------------------ CMediaType
CMediaType::CMediaType() : AM_MEDIA_TYPE() {
  // The base has just been value-initialized, so the FreeMediaType inside InitMediaType has
  // nothing to free.
  InitMediaType();
}

CMediaType::CMediaType(const GUID* type) : AM_MEDIA_TYPE() {
  InitMediaType();
  // type must not be null. The other GUIDs stay GUID_NULL, so the result is a partial type.
  majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : AM_MEDIA_TYPE() {
  ClearType(this);
  // *phr is written only on failure and is otherwise left as the caller set it.
  HRESULT hr = CopyMediaType(this, &rt);
  if (FAILED(hr) && phr != NULL) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : AM_MEDIA_TYPE() {
  ClearType(this);
  HRESULT hr = CopyMediaType(this, &rt);
  if (FAILED(hr) && phr != NULL) *phr = hr;
}

CMediaType::~CMediaType() {
  FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const CMediaType& rt) {
  Set(rt);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
  Set(rt);
  return *this;
}

BOOL CMediaType::operator==(const CMediaType& rt) const {
  // Compares the three GUIDs and the format bytes only. Sample size, the compression flags and
  // pUnk are ignored.
  return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
         IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
         (cbFormat == 0 || std::memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

BOOL CMediaType::operator!=(const CMediaType& rt) const {
  return !(*this == rt);
}

HRESULT CMediaType::Set(const CMediaType& rt) {
  return Set(static_cast<const AM_MEDIA_TYPE&>(rt));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
  // Without this guard, FreeMediaType would empty the source before it could be copied.
  if (&rt == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &rt);
  // CopyMediaType can only fail here for lack of memory, because both pointers are non-null.
  if (FAILED(hr)) return E_OUTOFMEMORY;
  return S_OK;
}

BOOL CMediaType::IsValid() const {
  return !IsEqualGUID(majortype, GUID_NULL);
}

ULONG CMediaType::GetSampleSize() const {
  // A variable-size type reports 0, whatever lSampleSize holds.
  return IsFixedSize() ? lSampleSize : 0;
}

void CMediaType::SetSampleSize(ULONG sz) {
  // Zero selects variable-size samples. lSampleSize keeps its old value in that case.
  if (sz == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
  }
}

void CMediaType::SetVariableSize() {
  bFixedSizeSamples = FALSE;
}

void CMediaType::SetTemporalCompression(BOOL bCompressed) {
  bTemporalCompression = bCompressed;
}

BOOL CMediaType::SetFormat(BYTE* pformat, ULONG length) {
  // A zero length drops the buffer. Otherwise pformat must hold length bytes, and a buffer of the
  // same size is reused.
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  BYTE* block = AllocFormatBuffer(length);
  if (block == NULL) return FALSE;
  std::memcpy(block, pformat, length);
  return TRUE;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  cbFormat = 0;
  pbFormat = NULL;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) return NULL;
  // At the same length, the existing block and its contents are kept. Otherwise a new block
  // replaces the old one without copying. If allocation fails, the old block stays in place.
  if (cbFormat == length) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == NULL) return NULL;
  CoTaskMemFree(pbFormat);
  cbFormat = length;
  pbFormat = block;
  return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == 0) return NULL;
  if (cbFormat == length) return pbFormat;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (block == NULL) return NULL;
  if (pbFormat != NULL) {
    // Keeps the smaller of the two sizes, so shrinking from 16 bytes to 8 copies 8 bytes.
    std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
  }
  cbFormat = length;
  pbFormat = block;
  return block;
}

void CMediaType::InitMediaType() {
  FreeMediaType(*this);
  ClearType(this);
  // Leaves majortype as GUID_NULL, so IsValid is FALSE until a type is set. The empty type has
  // fixed-size samples of size 1.
  lSampleSize = 1;
  bFixedSizeSamples = TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const {
  // A GUID_NULL in any of the three fields makes this true, and AgreeMediaType then enumerates
  // candidates instead of trying the type directly.
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(subtype, GUID_NULL) ||
         IsEqualGUID(formattype, GUID_NULL);
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
  // GUID_NULL fields of the partial type act as wildcards. Format bytes are compared only when the
  // partial type names a formattype.
  if (!IsEqualGUID(ppartial->majortype, GUID_NULL) &&
      !IsEqualGUID(majortype, ppartial->majortype)) {
    return FALSE;
  }
  if (!IsEqualGUID(ppartial->subtype, GUID_NULL) && !IsEqualGUID(subtype, ppartial->subtype)) {
    return FALSE;
  }
  if (!IsEqualGUID(ppartial->formattype, GUID_NULL)) {
    if (!IsEqualGUID(formattype, ppartial->formattype)) return FALSE;
    if (cbFormat != ppartial->cbFormat) return FALSE;
    if (cbFormat != 0 && std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}
