// CMediaType and the task-allocated media type helpers.
#include <gtest/gtest.h>
#include <streams.h>

#include "test_filters.h"
#include "vireo/testing/com_testing.h"

namespace {

using vireo::dstest::BuildTestType;
using vireo::dstest::WidthOf;

// The copy constructor allocates its own format block. == compares contents, so it is true even
// though the two pointers differ.
TEST(MediaTypeTest, CopiesOwnTheirFormatBlocks) {
  CMediaType original;
  ASSERT_EQ(BuildTestType(1, &original), S_OK);
  CMediaType copy(original);
  EXPECT_TRUE(copy == original);
  EXPECT_NE(copy.Format(), original.Format());

  // Changing the original's width leaves the copy at 4 and makes the two unequal.
  reinterpret_cast<VIDEOINFOHEADER*>(original.Format())->bmiHeader.biWidth = 99;
  EXPECT_EQ(WidthOf(copy), 4);
  EXPECT_TRUE(copy != original);

  // CreateMediaType task-allocates a new structure with its own format copy. DeleteMediaType frees
  // both and accepts NULL.
  AM_MEDIA_TYPE* allocated = CreateMediaType(&copy);
  ASSERT_NE(allocated, nullptr);
  EXPECT_NE(allocated->pbFormat, copy.pbFormat);
  EXPECT_EQ(WidthOf(*allocated), 4);
  EXPECT_EQ(allocated->lSampleSize, 24u);
  EXPECT_TRUE(allocated->bFixedSizeSamples);
  DeleteMediaType(allocated);
  DeleteMediaType(NULL);

  // Assignment copies the changed original, so the width becomes 99.
  copy = original;
  EXPECT_EQ(WidthOf(copy), 99);
}

TEST(MediaTypeTest, OutOfMemoryIsReportedNotHidden) {
  CMediaType source;
  ASSERT_EQ(BuildTestType(0, &source), S_OK);

  // Makes the next task allocation fail. The copy constructor reports this through hr and leaves
  // the copy with no format block.
  vireo::testing::FailNextTaskAllocations(1);
  HRESULT hr = S_OK;
  CMediaType copy(source, &hr);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(copy.Format(), nullptr);
  EXPECT_EQ(copy.FormatLength(), 0u);

  vireo::testing::FailNextTaskAllocations(1);
  EXPECT_EQ(CreateMediaType(&source), nullptr);

  BYTE* before = source.Format();
  vireo::testing::FailNextTaskAllocations(1);
  // A failed AllocFormatBuffer returns NULL and keeps the existing block and its length.
  EXPECT_EQ(source.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + 4), nullptr);
  EXPECT_EQ(source.Format(), before) << "the old block stays";
  EXPECT_EQ(source.FormatLength(), sizeof(VIDEOINFOHEADER));
}

TEST(MediaTypeTest, PartialTypesMatchOnWhatTheySpecify) {
  CMediaType full;
  ASSERT_EQ(BuildTestType(2, &full), S_OK);
  EXPECT_FALSE(full.IsPartiallySpecified());

  // Only the major type is set, so the type counts as partially specified.
  CMediaType videoOnly(&MEDIATYPE_Video);
  EXPECT_TRUE(videoOnly.IsPartiallySpecified());
  EXPECT_TRUE(full.MatchesPartial(&videoOnly));

  CMediaType otherSubtype(&MEDIATYPE_Video);
  otherSubtype.SetSubtype(&MEDIASUBTYPE_RGB32);
  EXPECT_FALSE(full.MatchesPartial(&otherSubtype));

  CMediaType otherFormat;
  ASSERT_EQ(BuildTestType(0, &otherFormat), S_OK);
  // A partial type that carries a format block matches only if that block matches too.
  EXPECT_FALSE(full.MatchesPartial(&otherFormat)) << "a given format block must match";
  EXPECT_TRUE(full.MatchesPartial(&full));
}

}  // namespace
