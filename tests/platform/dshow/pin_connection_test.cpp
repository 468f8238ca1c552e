// Pin connection: media type enumeration, negotiation and allocator choice.
#include <gtest/gtest.h>
#include <streams.h>

#include "filter_pair.h"
#include "test_filters.h"

namespace {

using vireo::dstest::BuildTestType;
using vireo::dstest::FilterPair;
using vireo::dstest::WidthOf;

// Positions 0 to 2 hold widths 2, 4 and 6, as the loop checks with 2 * (i + 1). Position 3 is one
// past the end and gives VFW_S_NO_MORE_ITEMS, while a negative position is refused as
// E_INVALIDARG.
TEST(PinConnectionTest, EnumeratesEveryPositionThenReportsNoMoreItems) {
  FilterPair filters;
  CMediaType type;
  EXPECT_EQ(filters.Stream()->GetMediaType(3, &type), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(filters.Stream()->GetMediaType(-1, &type), E_INVALIDARG);

  IEnumMediaTypes* types = NULL;
  ASSERT_EQ(filters.Out()->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* fetched[5] = {};
  ULONG count = 0;
  // Asking for 5 types when only 3 exist fills 3 slots, sets count to 3 and returns S_FALSE, so a
  // caller must read count rather than trust the size it asked for.
  EXPECT_EQ(types->Next(5, fetched, &count), S_FALSE);
  ASSERT_EQ(count, 3u);
  for (ULONG i = 0; i < count; ++i) {
    EXPECT_EQ(WidthOf(*fetched[i]), static_cast<LONG>(2 * (i + 1)));
    // Each fetched type is allocated for the caller, so every one is deleted here.
    DeleteMediaType(fetched[i]);
  }
  EXPECT_EQ(types->Next(1, fetched, &count), S_FALSE);
  EXPECT_EQ(count, 0u);
  // Fetching more than one item needs a count pointer; a NULL count is allowed only for a single
  // item, as the clone's call below shows.
  EXPECT_EQ(types->Next(2, fetched, NULL), E_INVALIDARG);

  ASSERT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(2), S_OK);
  IEnumMediaTypes* clone = NULL;
  ASSERT_EQ(types->Clone(&clone), S_OK);
  // Skip moves only the original enumerator, which has a single item left after position 2. The
  // clone copied position 2 and still yields the width-6 type.
  EXPECT_EQ(types->Skip(2), S_FALSE) << "only one left";
  ASSERT_EQ(clone->Next(1, fetched, NULL), S_OK);
  EXPECT_EQ(WidthOf(*fetched[0]), 6) << "the clone keeps the position";
  DeleteMediaType(fetched[0]);
  clone->Release();
  types->Release();
}

// The input accepts only width 6, so negotiation settles on the third offered type. Both pins
// report that type, and each reports the other as its peer.
TEST(PinConnectionTest, NegotiationTakesATypeBothPinsAccept) {
  FilterPair filters;
  filters.Input()->acceptedWidth = 6;
  ASSERT_EQ(filters.Connect(), S_OK);

  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(filters.Out()->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(WidthOf(connected), 6);
  // ConnectionMediaType fills a caller-owned struct, so only its format block is freed, with
  // FreeMediaType rather than DeleteMediaType.
  FreeMediaType(connected);
  ASSERT_EQ(filters.In()->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(WidthOf(connected), 6);
  FreeMediaType(connected);

  IPin* peer = NULL;
  ASSERT_EQ(filters.Out()->ConnectedTo(&peer), S_OK);
  EXPECT_EQ(peer, filters.In());
  peer->Release();
  EXPECT_EQ(filters.Connect(), VFW_E_ALREADY_CONNECTED);
}

// A type passed to Connect is tried alone. Position 1 has width 4, so an input that takes only 6
// refuses it and the pin stays free; once the input takes 4, the same call succeeds.
TEST(PinConnectionTest, AFullyGivenTypeIsTheOnlyOneTried) {
  FilterPair filters;
  CMediaType middle;
  ASSERT_EQ(BuildTestType(1, &middle), S_OK);
  filters.Input()->acceptedWidth = 6;
  EXPECT_EQ(filters.Connect(&middle), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_FALSE(filters.Stream()->IsConnected());

  filters.Input()->acceptedWidth = 4;
  ASSERT_EQ(filters.Connect(&middle), S_OK);
  EXPECT_EQ(WidthOf(filters.Stream()->CurrentMediaType()), 4);
}

TEST(PinConnectionTest, FailedNegotiationLeavesBothPinsUnconnected) {
  FilterPair filters;
  filters.Input()->acceptedWidth = 8;  // none of the source's
  EXPECT_EQ(filters.Connect(), VFW_E_NO_ACCEPTABLE_TYPES);
  // Seeding peer with a non-null value proves that a failed ConnectedTo clears the out pointer.
  IPin* peer = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(filters.Out()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer, nullptr);
  EXPECT_EQ(filters.In()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  AM_MEDIA_TYPE type{};
  EXPECT_EQ(filters.Out()->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);

  // Pins of the same direction never connect.
  EXPECT_EQ(filters.Out()->Connect(filters.Out(), NULL), VFW_E_INVALID_DIRECTION);
  CMediaType full;
  ASSERT_EQ(BuildTestType(0, &full), S_OK);
  EXPECT_EQ(filters.Out()->Connect(filters.Out(), &full), VFW_E_INVALID_DIRECTION);
}

TEST(PinConnectionTest, AllocatorNegotiationTurnsNoAlignmentIntoOneAndSizesTheBuffers) {
  FilterPair filters;
  filters.Input()->acceptedWidth = 6;
  ASSERT_EQ(filters.Connect(), S_OK);
  // The request recorded by the stream carries an alignment of 1 and no buffer count, yet the
  // chosen allocator ends up with 2 buffers.
  EXPECT_EQ(filters.Stream()->requestSeen.cbAlign, 1);
  EXPECT_EQ(filters.Stream()->requestSeen.cBuffers, 0);

  IMemAllocator* allocator = filters.Input()->Allocator();
  ASSERT_NE(allocator, nullptr) << "the input pin's allocator was chosen";
  ALLOCATOR_PROPERTIES props{};
  allocator->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 2);
  EXPECT_EQ(props.cbBuffer, 40);  // 2 rows of 6 × 3 bytes, each padded to 20
  EXPECT_EQ(props.cbAlign, 1);
}

TEST(PinConnectionTest, DisconnectingNeedsAStoppedFilter) {
  FilterPair filters;
  ASSERT_EQ(filters.Connect(), S_OK);
  ASSERT_EQ(filters.Pause(), S_OK);
  // Disconnect is refused while paused. Once stopped, the first call succeeds, and a repeat gives
  // S_FALSE because the pin is already free. The input pin still needs its own Disconnect.
  EXPECT_EQ(filters.Out()->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filters.Stop(), S_OK);
  EXPECT_EQ(filters.Out()->Disconnect(), S_OK);
  EXPECT_EQ(filters.Out()->Disconnect(), S_FALSE);
  EXPECT_EQ(filters.In()->Disconnect(), S_OK);
}

TEST(PinConnectionTest, PinInformationNamesTheFilterAndTheDirection) {
  FilterPair filters;
  PIN_INFO info{};
  ASSERT_EQ(filters.Out()->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(std::wstring(info.achName), L"Out");
  EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(filters.source));
  // QueryPinInfo hands back a reference on the owning filter, which the caller must release.
  info.pFilter->Release();

  LPWSTR id = NULL;
  ASSERT_EQ(filters.Out()->QueryId(&id), S_OK);
  EXPECT_EQ(std::wstring(id), L"Out");
  // QueryId allocates the string with the COM task allocator, so it is freed with CoTaskMemFree.
  CoTaskMemFree(id);

  IPin* found = NULL;
  ASSERT_EQ(filters.source->FindPin(L"Out", &found), S_OK);
  EXPECT_EQ(found, filters.Out());
  found->Release();
  // An unknown pin name gives VFW_E_NOT_FOUND and also sets the out pointer to null.
  EXPECT_EQ(filters.source->FindPin(L"Preview", &found), VFW_E_NOT_FOUND);
  EXPECT_EQ(found, nullptr);
}

}  // namespace
