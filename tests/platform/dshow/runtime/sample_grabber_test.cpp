// The sample grabber as a client uses it: its callbacks, its buffer, one-shot
// capture and its connected type.
#include <dshow.h>
#include <gtest/gtest.h>
#include <qedit.h>
#include <streams.h>
#include <windows.h>

#include <vector>

#include "runtime_test_support.h"
#include "test_filters.h"

namespace vireo::dshow::testing {
namespace {

// One 32x24 RGB24 frame is 32 * 24 * 3 = 2304 bytes. Each 96-byte row is already a multiple of 4,
// so BuildVideoType's DIBSIZE gives the same value.
constexpr LONG kFrameBytes = 32 * 24 * 3;

// Each test starts from a fresh graph with the sample grabber already added. A test adds the test
// source with ConnectSource and drives the graph through control_ and events_.
class SampleGrabberTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    graph_ = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_TRUE(graph_);
    control_ = Query<IMediaControl>(graph_.Get(), IID_IMediaControl);
    events_ = Query<IMediaEventEx>(graph_.Get(), IID_IMediaEventEx);
    filter_ = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
    grabber_ = Query<ISampleGrabber>(filter_.Get(), IID_ISampleGrabber);
    ASSERT_TRUE(control_ && events_ && grabber_);
    ASSERT_EQ(graph_->AddFilter(filter_.Get(), L"Grabber"), S_OK);
  }

  // Stops the graph before releasing anything, then drops every pointer, the source last, before
  // COM is uninitialised.
  void TearDown() override {
    if (control_) control_->Stop();
    grabber_.Reset();
    filter_.Reset();
    events_.Reset();
    control_.Reset();
    graph_.Reset();
    source_.Reset();
    ComTest::TearDown();
  }

  // Connects the new source's output pin to the grabber's input pin, so the grabber takes a type
  // the source offers. A failing ASSERT here returns only from this helper.
  void ConnectSource(const SourceConfig& config) {
    source_ = Ptr<TestSource>::Adopt(TestSource::Create(config));
    ASSERT_EQ(graph_->AddFilter(source_->Filter(), L"Source"), S_OK);
    ASSERT_EQ(graph_->Connect(source_->OutPin(), FirstPin(filter_.Get(), PINDIR_INPUT).Get()),
              S_OK);
  }

  Ptr<IGraphBuilder> graph_;
  Ptr<IMediaControl> control_;
  Ptr<IMediaEventEx> events_;
  Ptr<IBaseFilter> filter_;
  Ptr<ISampleGrabber> grabber_;
  Ptr<TestSource> source_;
};

TEST_F(SampleGrabberTest, CallsTheChosenCallbackForEverySample) {
  // One pass uses SampleCB (method 0) and the other BufferCB (method 1), each with a new source.
  // Removing the old source at the end frees the grabber's input for the next pass.
  for (LONG method : {0, 1}) {
    SCOPED_TRACE(method);
    SourceConfig config;
    // Frames 0 to 3, after which FillBuffer returns S_FALSE and the graph reports EC_COMPLETE.
    config.framesBeforeEnd = 4;
    ConnectSource(config);
    auto callback = RecordingCallback::Make();
    ASSERT_EQ(grabber_->SetCallback(callback.Get(), method), S_OK);

    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events_->WaitForCompletion(static_cast<LONG>(kHangGuardMs), &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    ASSERT_EQ(control_->Stop(), S_OK);

    std::vector<RecordingCallback::Call> calls = callback->Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < calls.size(); ++i) {
      // Frame i is filled with byte i, so firstByte shows order and that no frame was lost or
      // repeated.
      EXPECT_EQ(calls[i].buffer, method == 1);
      EXPECT_EQ(calls[i].length, kFrameBytes);
      EXPECT_EQ(calls[i].firstByte, i);
      // The test source's frames start 1 ms apart.
      EXPECT_DOUBLE_EQ(calls[i].time, static_cast<double>(i) * 0.001);
    }
    // Returns the grabber to having no callback and an unconnected input.
    ASSERT_EQ(grabber_->SetCallback(nullptr, 0), S_OK);
    ASSERT_EQ(graph_->RemoveFilter(source_->Filter()), S_OK);
  }
}

TEST_F(SampleGrabberTest, SetCallbackHoldsOneReferenceAndChecksTheMethod) {
  auto first = RecordingCallback::Make();
  auto second = RecordingCallback::Make();
  // An out-of-range method is refused without taking a reference; a valid call takes one (1 to 2),
  // and replacing the callback releases the previous one.
  EXPECT_EQ(grabber_->SetCallback(first.Get(), 2), E_INVALIDARG);
  EXPECT_EQ(first->References(), 1u);
  ASSERT_EQ(grabber_->SetCallback(first.Get(), 0), S_OK);
  EXPECT_EQ(first->References(), 2u);
  ASSERT_EQ(grabber_->SetCallback(second.Get(), 1), S_OK);
  EXPECT_EQ(first->References(), 1u);
  EXPECT_EQ(second->References(), 2u);
  // The grabber lets go of it when it goes (with the graph holding it).
  grabber_.Reset();
  filter_.Reset();
  events_.Reset();
  control_.Reset();
  graph_.Reset();
  // Once the graph and every test pointer to the grabber are gone, only the test's own reference
  // to second remains.
  EXPECT_EQ(second->References(), 1u);
}

TEST_F(SampleGrabberTest, BufferedSampleStaysReadableAfterStop) {
  LONG size = 0;
  EXPECT_EQ(grabber_->GetCurrentBuffer(nullptr, nullptr), E_POINTER);
  // Without buffering switched on, a size query is invalid; with it on but no sample yet, the
  // state is wrong instead.
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), E_INVALIDARG);
  ASSERT_EQ(grabber_->SetBufferSamples(TRUE), S_OK);
  EXPECT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), VFW_E_WRONG_STATE);

  SourceConfig config;
  config.framesBeforeEnd = 3;
  ConnectSource(config);
  ASSERT_EQ(control_->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(events_->WaitForCompletion(static_cast<LONG>(kHangGuardMs), &code), S_OK);
  ASSERT_EQ(control_->Stop(), S_OK);

  ASSERT_EQ(grabber_->GetCurrentBuffer(&size, nullptr), S_OK);
  EXPECT_EQ(size, kFrameBytes);
  // One LONG more than the frame needs (2304 / 4 + 1 = 577 words, 2308 bytes), with every byte
  // preset to 0xFF, so a write past the frame would show.
  std::vector<LONG> words(static_cast<size_t>(kFrameBytes) / sizeof(LONG) + 1, -1);
  LONG tooSmall = kFrameBytes - 1;
  // One byte short (2303) is refused with E_OUTOFMEMORY.
  EXPECT_EQ(grabber_->GetCurrentBuffer(&tooSmall, words.data()), E_OUTOFMEMORY);
  LONG room = static_cast<LONG>(words.size() * sizeof(LONG));
  // room goes in as the capacity (2308) and comes back as the bytes copied (2304).
  ASSERT_EQ(grabber_->GetCurrentBuffer(&room, words.data()), S_OK);
  EXPECT_EQ(room, kFrameBytes);
  // The last frame (number 2) fills its whole buffer with 2.
  const auto* bytes = reinterpret_cast<const BYTE*>(words.data());
  for (LONG i = 0; i < kFrameBytes; ++i) ASSERT_EQ(bytes[i], 2) << i;
  // The byte after the frame still holds the preset, so exactly kFrameBytes were copied.
  EXPECT_EQ(bytes[kFrameBytes], 0xFF);
}

// The source never ends its stream, so each EC_COMPLETE comes from one-shot. The second run shows
// the grabber takes one sample again after a stop.
TEST_F(SampleGrabberTest, OneShotTakesOneSampleThenCompletes) {
  ASSERT_EQ(grabber_->SetOneShot(TRUE), S_OK);
  auto callback = RecordingCallback::Make();
  ASSERT_EQ(grabber_->SetCallback(callback.Get(), 1), S_OK);
  ConnectSource({});

  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(control_->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(events_->WaitForCompletion(static_cast<LONG>(kHangGuardMs), &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The source saw its next sample refused and stopped delivering.
    ASSERT_EQ(WaitForSingleObject(source_->LoopEnded(), kHangGuardMs), WAIT_OBJECT_0);
    ASSERT_EQ(control_->Stop(), S_OK);
    // One more call per run: 1 after the first, 2 after the second.
    EXPECT_EQ(callback->Calls().size(), static_cast<size_t>(run + 1));
  }
}

TEST_F(SampleGrabberTest, ConnectedMediaTypeIsTheConnectionsType) {
  AM_MEDIA_TYPE type = {};
  // Null out-pointers give E_POINTER, and before a connection there is no type to return.
  EXPECT_EQ(grabber_->GetConnectedMediaType(nullptr), E_POINTER);
  EXPECT_EQ(grabber_->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(grabber_->SetMediaType(nullptr), E_POINTER);
  EXPECT_EQ(grabber_->GetCurrentSample(nullptr), E_POINTER);

  ConnectSource({});
  ASSERT_EQ(grabber_->GetConnectedMediaType(&type), S_OK);
  CMediaType expected;
  BuildVideoType({MEDIASUBTYPE_RGB24, 32, 24}, &expected);
  // The connected type must equal what the source built for its one offered type, format block
  // included.
  EXPECT_TRUE(CMediaType(type) == expected);
  EXPECT_EQ(type.lSampleSize, static_cast<ULONG>(kFrameBytes));
  // The returned type is the caller's copy, and its format block must be freed.
  FreeMediaType(type);

  auto flags = Query<IAMFilterMiscFlags>(filter_.Get(), IID_IAMFilterMiscFlags);
  ASSERT_TRUE(flags);
  // The grabber flags itself as a renderer, the flag the graph uses to decide whose end of stream
  // makes up EC_COMPLETE.
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
}

}  // namespace
}  // namespace vireo::dshow::testing
