// BSTR and VARIANT helpers. A BSTR is a NUL-terminated wide string whose byte
// length (without the NUL) sits in the 4 bytes just before its first
// character.
#include <objbase.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The block starts 8 bytes before the string, keeping the string aligned.
constexpr std::size_t kHeaderBytes = 8;

// Only valid for strings from SysAllocStringLen, whose block begins kHeaderBytes before the
// returned pointer.
unsigned char* BlockOf(BSTR bstr) {
  return reinterpret_cast<unsigned char*>(bstr) - kHeaderBytes;
}

}  // namespace

BSTR STDAPICALLTYPE SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  // Rejects lengths whose header, characters and terminating NUL would not fit in 32 bits, so the
  // byte count stored below cannot overflow.
  if (ui > (UINT32_MAX - kHeaderBytes) / sizeof(OLECHAR) - 1) return nullptr;
  std::size_t bytes = kHeaderBytes + (static_cast<std::size_t>(ui) + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (block == nullptr) return nullptr;
  UINT byteLength = ui * static_cast<UINT>(sizeof(OLECHAR));
  // The byte length goes into the last four header bytes, directly before the first character; the
  // first four header bytes are not written.
  std::memcpy(block + kHeaderBytes - sizeof(UINT), &byteLength, sizeof(UINT));
  BSTR result = reinterpret_cast<BSTR>(block + kHeaderBytes);
  if (strIn != nullptr) {
    std::memcpy(result, strIn, ui * sizeof(OLECHAR));
  } else {
    // A null source gives a string of ui zero characters that still reports length ui.
    std::memset(result, 0, ui * sizeof(OLECHAR));
  }
  // This extra NUL lies outside the stored length.
  result[ui] = L'\0';
  return result;
}

BSTR STDAPICALLTYPE SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  // A null source returns null, not an empty BSTR.
  return SysAllocStringLen(psz, static_cast<UINT>(std::wcslen(psz)));
}

void STDAPICALLTYPE SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) std::free(BlockOf(bstrString));
}

UINT STDAPICALLTYPE SysStringLen(BSTR pbstr) {
  if (pbstr == nullptr) return 0;
  UINT byteLength = 0;
  std::memcpy(&byteLength, BlockOf(pbstr) + kHeaderBytes - sizeof(UINT), sizeof(UINT));
  // The length comes from the stored byte count, so embedded NUL characters are counted.
  return byteLength / static_cast<UINT>(sizeof(OLECHAR));
}

void STDAPICALLTYPE VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  std::memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

HRESULT STDAPICALLTYPE VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (pvarg->pdispVal != nullptr) pvarg->pdispVal->Release();
      break;
    default:
      break;
  }
  // Variant types other than these three are reset without releasing anything.
  VariantInit(pvarg);
  return S_OK;
}

HRESULT STDAPICALLTYPE VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  // Starts as a shallow copy, then takes its own string copy or interface reference.
  VARIANT copy = *pvargSrc;
  switch (pvargSrc->vt) {
    case VT_BSTR:
      if (pvargSrc->bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        // On failure the destination has not been touched yet.
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
      if (copy.punkVal != nullptr) copy.punkVal->AddRef();
      break;
    case VT_DISPATCH:
      if (copy.pdispVal != nullptr) copy.pdispVal->AddRef();
      break;
    default:
      break;
  }
  // The destination is cleared only once the copy is complete. The earlier check for the same
  // pointer matters, because clearing it would free the source's string or reference.
  VariantClear(pvargDest);
  *pvargDest = copy;
  return S_OK;
}
