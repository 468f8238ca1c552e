// CMediaType: an AM_MEDIA_TYPE that owns its format block (task allocator)
// and its pUnk reference, with helpers to build and compare types.
#pragma once

#include <objbase.h>
#include <strmif.h>
#include <windows.h>

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  explicit CMediaType(const GUID* majortype);
  // Copies: *phr (when given) receives E_OUTOFMEMORY if the format block
  // could not be copied.
  CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = NULL);
  CMediaType(const CMediaType& rt, HRESULT* phr = NULL);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& rt);
  CMediaType& operator=(const AM_MEDIA_TYPE& rt);
  // Equal major type, subtype, format type and format block.
  BOOL operator==(const CMediaType& rt) const;
  BOOL operator!=(const CMediaType& rt) const;

  HRESULT Set(const CMediaType& rt);
  HRESULT Set(const AM_MEDIA_TYPE& rt);
  BOOL IsValid() const;  // major type set

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* ptype) { majortype = *ptype; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* ptype) { subtype = *ptype; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }

  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const;
  // Fixed-size samples of `sz` bytes.
  void SetSampleSize(ULONG sz);
  void SetVariableSize();
  void SetTemporalCompression(BOOL bCompressed);

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Copies the block in; FALSE when out of memory.
  BOOL SetFormat(BYTE* pFormat, ULONG length);
  void ResetFormatBuffer();
  // A format block of `length` bytes (the current one when it is that big
  // already), or NULL when out of memory. New blocks are not cleared.
  BYTE* AllocFormatBuffer(ULONG length);
  BYTE* ReallocFormatBuffer(ULONG length);

  // Frees what the type owns and sets the default: fixed size, sample size
  // 1, everything else zero.
  void InitMediaType();
  // TRUE when every field that `ppartial` specifies (not GUID_NULL) matches.
  BOOL MatchesPartial(const CMediaType* ppartial) const;
  // TRUE when the major type, subtype or format type is GUID_NULL.
  BOOL IsPartiallySpecified() const;
};

// A task-allocated copy of *pSrc (format block included), or NULL; the
// caller frees it with DeleteMediaType.
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Frees the format block and the structure of a task-allocated type.
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Frees the format block and releases pUnk; the structure itself stays.
void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt);
// Deep copy into *pmtTarget (whose old contents are not freed).
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
