// GUID text forms: StringFromGUID2 / StringFromCLSID and CLSIDFromString.
#include <gtest/gtest.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>

#include <cwchar>
#include <string>

namespace {

DEFINE_GUID(kSample, 0xC47E22DC, 0xE6DC, 0x4CF0, 0x99, 0x5D, 0x71, 0xB2, 0xE1, 0xE1, 0xCF, 0xC2);

TEST(GuidTextTest, FormatsUpperCaseBracedText) {
  OLECHAR text[39];
  // The 38 characters plus the NUL need 39 elements, and the returned count includes the NUL. A
  // buffer one element short makes the call return 0.
  EXPECT_EQ(StringFromGUID2(kSample, text, 39), 39);
  EXPECT_EQ(std::wstring(text), L"{C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC2}");
  EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0);

  // Every field is zero-padded to its full width: eight digits for the first field and four for
  // each of the next two. The byte array gives two digits per byte, and its first two bytes form
  // the fourth group.
  const GUID leadingZeros = {0x00000001, 0x0002, 0x0003, {0, 1, 2, 3, 4, 5, 6, 0x0A}};
  EXPECT_EQ(StringFromGUID2(leadingZeros, text, 39), 39);
  EXPECT_EQ(std::wstring(text), L"{00000001-0002-0003-0001-02030405060A}");

  LPOLESTR allocated = nullptr;
  // StringFromCLSID allocates the text with the task allocator, so it must be freed with
  // CoTaskMemFree.
  ASSERT_EQ(StringFromCLSID(kSample, &allocated), S_OK);
  EXPECT_EQ(std::wstring(allocated), L"{C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC2}");
  CoTaskMemFree(allocated);
}

TEST(GuidTextTest, ParsesTheTextBackInEitherCase) {
  const GUID samples[] = {
      kSample, GUID_NULL, {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0, 0xFF, 0, 1, 2, 3, 4}}};
  for (const GUID& sample : samples) {
    OLECHAR text[39];
    // The return value is ignored; the first test shows that 39 elements are enough.
    StringFromGUID2(sample, text, 39);
    CLSID parsed{};
    // Each sample is formatted and then parsed back, so the two functions must agree exactly.
    EXPECT_EQ(CLSIDFromString(text, &parsed), NOERROR);
    EXPECT_TRUE(IsEqualGUID(parsed, sample));
  }
  CLSID parsed{};
  // Lower-case hex digits parse to the same identifier.
  EXPECT_EQ(CLSIDFromString(L"{c47e22dc-e6dc-4cf0-995d-71b2e1e1cfc2}", &parsed), NOERROR);
  EXPECT_EQ(parsed, kSample);
}

TEST(GuidTextTest, RefusesMalformedText) {
  const wchar_t* malformed[] = {
      L"C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC2",     // no braces
      L"{C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC2",    // no closing brace
      L"{C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC2}x",  // trailing text
      L"{C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC}",    // one digit short
      L"{C47E22DC-E6DC-4CF0-995D-71B2E1E1CFCG}",   // not a hex digit
      L"{C47E22DCE-6DC-4CF0-995D-71B2E1E1CFC2}",   // dash misplaced
      L"",
  };
  for (const wchar_t* text : malformed) {
    // The trace shows the length because the wide text itself is not printed.
    SCOPED_TRACE(std::wstring(text).size());
    CLSID parsed = kSample;
    // Parsing must refuse each string with CO_E_CLASSSTRING. Starting from kSample shows that no
    // partial result is written.
    EXPECT_EQ(CLSIDFromString(text, &parsed), CO_E_CLASSSTRING);
    EXPECT_EQ(parsed, kSample) << "left untouched";
  }
}

// The identifiers whose text forms other parts of the system write into the
// registry or compare with documented values.
TEST(GuidTextTest, IdentifiersHaveTheirDocumentedValues) {
  struct Case {
    const GUID& guid;
    const wchar_t* text;
  };
  const Case cases[] = {
      {MEDIATYPE_Video, L"{73646976-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_RGB24, L"{E436EB7D-524F-11CE-9F53-0020AF0BA770}"},
      {FORMAT_VideoInfo, L"{05589F80-C356-11CE-BF01-00AA0055595A}"},
      {PIN_CATEGORY_CAPTURE, L"{FB6C4281-0353-11D1-905F-0000C0CC16BA}"},
      {AMPROPSETID_Pin, L"{9B00F101-1567-11D1-B3F1-00AA003761C5}"},
      {CLSID_FilterMapper2, L"{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"},
      {CLSID_VideoInputDeviceCategory, L"{860BB310-5D01-11D0-BD3B-00A0C911CE86}"},
      {CLSID_LegacyAmFilterCategory, L"{083863F1-70DE-11D0-BD40-00A0C911CE86}"},
      {IID_IFilterMapper2, L"{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}"},
      {IID_IBaseFilter, L"{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
      {IID_IMediaFilter, L"{56A86899-0AD4-11CE-B03A-0020AF0BA770}"},
      {IID_IPersist, L"{0000010C-0000-0000-C000-000000000046}"},
      {IID_IPin, L"{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
      {IID_IEnumMediaTypes, L"{89C31040-846B-11CE-97D3-00AA0055595A}"},
      {IID_IAMStreamConfig, L"{C6E13340-30AC-11D0-A18C-00A0C9118956}"},
      {IID_IKsPropertySet, L"{31EFAC30-515C-11D0-A9AA-00AA0061BE93}"},
      {IID_ISpecifyPropertyPages, L"{B196B28B-BAB4-101A-B69C-00AA00341D07}"},
      {IID_IAMFilterMiscFlags, L"{2DD74950-A890-11D1-ABE8-00A0C905F375}"},
      {IID_IAMovieSetup, L"{A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20}"},
      {IID_ICreateDevEnum, L"{29840822-5B84-11D0-BD3B-00A0C911CE86}"},
      {IID_IPropertyBag, L"{55272A00-42CB-11CE-8135-00AA004BB851}"},
  };
  for (const Case& c : cases) {
    OLECHAR text[39];
    StringFromGUID2(c.guid, text, 39);
    // Each text must match the upper-case braced form exactly, so these checks also pin down the
    // formatting.
    EXPECT_EQ(std::wstring(text), c.text);
  }
}

}  // namespace
