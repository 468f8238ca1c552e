// The task allocator, BSTR and VARIANT helpers.
#include <gtest/gtest.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include "vireo/testing/com_testing.h"

namespace {

TEST(TaskMemoryTest, InjectedFailuresReturnNullOnceEach) {
  // The test expects exactly the next two task allocations to fail, whether they come through
  // CoTaskMemAlloc or CoTaskMemRealloc, and the third to succeed.
  vireo::testing::FailNextTaskAllocations(2);
  EXPECT_EQ(CoTaskMemAlloc(16), nullptr);
  EXPECT_EQ(CoTaskMemRealloc(nullptr, 16), nullptr);
  void* block = CoTaskMemAlloc(16);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 16);
  // Growing the block from 16 to 64 bytes must keep the first 16, which is checked at the last of
  // them, byte 15.
  block = CoTaskMemRealloc(block, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(block)[15], 0xAB);
  CoTaskMemFree(block);
  // Freeing null is allowed and does nothing.
  CoTaskMemFree(nullptr);
}

TEST(BstrTest, KeepsLengthAndContentIncludingEmbeddedNuls) {
  BSTR text = SysAllocString(L"Torka");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(std::wstring(text), L"Torka");

  const OLECHAR withNul[] = {L'a', L'\0', L'b'};
  // The length comes from the count, not from a NUL, so all three characters are kept and one
  // terminating NUL is added after them, at index 3.
  BSTR counted = SysAllocStringLen(withNul, 3);
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(SysStringLen(counted), 3u);
  EXPECT_EQ(counted[2], L'b');
  EXPECT_EQ(counted[3], L'\0');

  // A null input gives a null BSTR, which reads as length 0 and may be freed.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  SysFreeString(text);
  SysFreeString(counted);
}

class CountedObject final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Release never deletes, because the object lives on the test's stack; refs starts at 1 for that
  // owner.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(VariantTest, CopyDuplicatesWhatItOwnsAndClearReleasesIt) {
  VARIANT source;
  VariantInit(&source);
  EXPECT_EQ(source.vt, VT_EMPTY);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(L"FriendlyName");

  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  // The copy holds its own string, so it survives clearing the source.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(std::wstring(copy.bstrVal), L"FriendlyName");
  EXPECT_EQ(VariantClear(&source), S_OK);
  EXPECT_EQ(source.vt, VT_EMPTY);
  EXPECT_EQ(std::wstring(copy.bstrVal), L"FriendlyName");

  CountedObject object;
  VARIANT unknown;
  VariantInit(&unknown);
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = &object;
  // The count is 1 for the owner, 2 once the variant holds its reference, and 3 after the copy.
  // Clearing both variants brings it back to 1.
  object.AddRef();
  // Copying over a BSTR variant frees the string and takes a reference.
  ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK);
  EXPECT_EQ(object.refs, 3u);
  VariantClear(&copy);
  VariantClear(&unknown);
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace
