// GUIDs in their registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <objbase.h>

#include <cstdio>

namespace {

constexpr int kGuidTextLength = 38;  // without the terminating NUL

// Accepts upper- and lower-case hex digits, and returns -1 for any other character.
int HexValue(OLECHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Reads `digits` hex digits at text[position]; false on a non-digit.
bool ReadHex(LPCOLESTR text, int position, int digits, unsigned long long* value) {
  unsigned long long result = 0;
  for (int i = 0; i < digits; ++i) {
    int digit = HexValue(text[position + i]);
    if (digit < 0) return false;
    // Digits build up most significant first, so "1F" gives 0x1F = 31. Callers ask for at most 8
    // digits, so the result fits a DWORD.
    result = (result << 4) | static_cast<unsigned>(digit);
  }
  *value = result;
  return true;
}

bool ParseGuid(LPCOLESTR text, GUID* guid) {
  // Checks for an early NUL before looking at fixed positions, so text shorter than 38 characters
  // is never read past its end. Exactly 38 characters are required.
  for (int i = 0; i < kGuidTextLength; ++i) {
    if (text[i] == L'\0') return false;
  }
  if (text[kGuidTextLength] != L'\0') return false;
  // The braces and hyphens must sit at fixed positions. Every other character must be a hex digit,
  // which ReadHex checks.
  if (text[0] != L'{' || text[9] != L'-' || text[14] != L'-' || text[19] != L'-' ||
      text[24] != L'-' || text[37] != L'}') {
    return false;
  }
  unsigned long long value = 0;
  // The result goes into a local and is copied out only when the whole parse succeeds, so a
  // failure leaves *guid unchanged.
  GUID result{};
  if (!ReadHex(text, 1, 8, &value)) return false;
  result.Data1 = static_cast<DWORD>(value);
  if (!ReadHex(text, 10, 4, &value)) return false;
  result.Data2 = static_cast<WORD>(value);
  if (!ReadHex(text, 15, 4, &value)) return false;
  result.Data3 = static_cast<WORD>(value);
  // Data4's eight bytes are two in the fourth group (at 20 and 22) and six in the last group, from
  // 25 on, two characters apart.
  constexpr int kBytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePositions[i], 2, &value)) return false;
    result.Data4[i] = static_cast<BYTE>(value);
  }
  *guid = result;
  return true;
}

HRESULT AllocatedText(REFGUID guid, LPOLESTR* text) {
  if (text == nullptr) return E_INVALIDARG;
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
  if (*text == nullptr) return E_OUTOFMEMORY;
  // The buffer holds exactly 39 characters, the smallest size StringFromGUID2 accepts. The caller
  // frees it with CoTaskMemFree.
  StringFromGUID2(guid, *text, kGuidTextLength + 1);
  return S_OK;
}

}  // namespace

int STDAPICALLTYPE StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // Returns 0 without writing when the buffer is shorter than 39 characters. Otherwise it returns
  // 39, a count that includes the terminator.
  if (lpsz == nullptr || cchMax < kGuidTextLength + 1) return 0;
  char text[kGuidTextLength + 1];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(rguid.Data1), rguid.Data2, rguid.Data3, rguid.Data4[0],
                rguid.Data4[1], rguid.Data4[2], rguid.Data4[3], rguid.Data4[4], rguid.Data4[5],
                rguid.Data4[6], rguid.Data4[7]);
  // The loop runs to <= so the terminator is copied as well.
  for (int i = 0; i <= kGuidTextLength; ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
  return kGuidTextLength + 1;
}

HRESULT STDAPICALLTYPE StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
  return AllocatedText(rclsid, lplpsz);
}

HRESULT STDAPICALLTYPE StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
  return AllocatedText(rclsid, lplpsz);
}

HRESULT STDAPICALLTYPE CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  // A null string yields CLSID_NULL and success, not an error.
  if (lpsz == nullptr) {
    *pclsid = CLSID_NULL;
    return NOERROR;
  }
  if (!ParseGuid(lpsz, pclsid)) return CO_E_CLASSSTRING;
  return NOERROR;
}

HRESULT STDAPICALLTYPE IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  if (lpsz == nullptr) {
    *lpiid = IID_NULL;
    return S_OK;
  }
  // Text that does not parse gives E_INVALIDARG here, whereas CLSIDFromString returns
  // CO_E_CLASSSTRING for it.
  return ParseGuid(lpsz, lpiid) ? S_OK : E_INVALIDARG;
}
