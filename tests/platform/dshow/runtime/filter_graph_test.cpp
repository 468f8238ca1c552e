// The filter graph as a client drives it: membership, connection, state
// changes reaching every filter, samples flowing, the clock and the events.
#include <dshow.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <qedit.h>
#include <streams.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "runtime_test_support.h"
#include "test_filters.h"

namespace vireo::dshow::testing {
namespace {

#ifndef VFW_E_NOT_IN_GRAPH
// Defined only when the SDK headers lack it, so that Connect's refusal of a pin outside the graph
// can be compared by name.
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025Fu)
#endif
#ifndef AM_MEDIAEVENT_NONOTIFY
#define AM_MEDIAEVENT_NONOTIFY 0x01
#endif

// Each test gets a fresh filter graph with its media control and event queue interfaces. TearDown
// stops the graph before it drops any interface.
class FilterGraphTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    graph_ = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    ASSERT_TRUE(graph_);
    control_ = Query<IMediaControl>(graph_.Get(), IID_IMediaControl);
    events_ = Query<IMediaEventEx>(graph_.Get(), IID_IMediaEventEx);
    ASSERT_TRUE(control_ && events_);
  }

  void TearDown() override {
    // Stopping first halts every running filter before the references it relies on go away. The
    // check covers a SetUp that failed before control_ was set.
    if (control_) control_->Stop();
    // Released in the reverse order of creation, with the graph last.
    events_.Reset();
    control_.Reset();
    graph_.Reset();
    ComTest::TearDown();
  }

  // Adds a TestSource built from config under the given name. An AddFilter failure only records a
  // test failure, and the source is still returned.
  Ptr<TestSource> AddSource(const SourceConfig& config, const wchar_t* name) {
    auto source = Ptr<TestSource>::Adopt(TestSource::Create(config));
    EXPECT_EQ(graph_->AddFilter(source->Filter(), name), S_OK);
    return source;
  }

  Ptr<IBaseFilter> AddSink(REFCLSID clsid, const wchar_t* name) {
    Ptr<IBaseFilter> sink = Create<IBaseFilter>(clsid, IID_IBaseFilter);
    // The check uses SUCCEEDED rather than S_OK because a name already in use gives
    // VFW_S_DUPLICATE_NAME, which is a success code.
    EXPECT_TRUE(SUCCEEDED(graph_->AddFilter(sink.Get(), name)));
    return sink;
  }

  // source → sample grabber (accepting any video), with the callback.
  Ptr<ISampleGrabber> AddGrabberAfter(TestSource* source, ISampleGrabberCB* callback,
                                      Ptr<IBaseFilter>* grabberFilter = nullptr) {
    Ptr<IBaseFilter> filter = AddSink(CLSID_SampleGrabber, L"Grabber");
    auto grabber = Query<ISampleGrabber>(filter.Get(), IID_ISampleGrabber);
    // Only the major type is set, so the grabber takes any video subtype the source offers.
    AM_MEDIA_TYPE wanted = {};
    wanted.majortype = MEDIATYPE_Video;
    EXPECT_EQ(grabber->SetMediaType(&wanted), S_OK);
    if (callback != nullptr) {
      EXPECT_EQ(grabber->SetCallback(callback, 0), S_OK);
    }
    // The graph negotiates the type between the two pins. A failure here is only an EXPECT, so the
    // grabber interface is still returned.
    EXPECT_EQ(graph_->Connect(source->OutPin(), FirstPin(filter.Get(), PINDIR_INPUT).Get()), S_OK);
    // The grabber filter is moved out only if the caller asked for it. Otherwise this reference is
    // dropped here, and the graph's own reference from AddFilter keeps the filter alive.
    if (grabberFilter != nullptr) *grabberFilter = std::move(filter);
    return grabber;
  }

  // Every event waiting now.
  std::vector<LONG> DrainEvents() {
    std::vector<LONG> codes;
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    // With a zero timeout, GetEvent returns at once with a code other than S_OK when the queue is
    // empty, and that ends the loop.
    while (events_->GetEvent(&code, &param1, &param2, 0) == S_OK) {
      codes.push_back(code);
      // Each event's parameters are freed as soon as it is taken, because some events carry
      // allocated data.
      events_->FreeEventParams(code, param1, param2);
    }
    return codes;
  }

  Ptr<IGraphBuilder> graph_;
  Ptr<IMediaControl> control_;
  Ptr<IMediaEventEx> events_;
};

// ------------------------------------------------------------ membership

TEST_F(FilterGraphTest, AddFilterNamesEveryFilterUniquelyAndJoinsItToTheGraph) {
  auto source = AddSource({}, L"Camera");
  Ptr<IBaseFilter> grabber = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
  Ptr<IBaseFilter> renderer = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);

  // A name already in use gets a numbered suffix and VFW_S_DUPLICATE_NAME. A null name gets a
  // generated name. Adding a filter that is already in the graph gives E_FAIL, and a null filter
  // gives E_POINTER.
  EXPECT_EQ(graph_->AddFilter(grabber.Get(), L"Camera"), VFW_S_DUPLICATE_NAME);
  EXPECT_EQ(graph_->AddFilter(renderer.Get(), nullptr), S_OK);
  EXPECT_EQ(graph_->AddFilter(source->Filter(), L"Again"), E_FAIL);
  EXPECT_EQ(graph_->AddFilter(nullptr, L"Nothing"), E_POINTER);

  EXPECT_EQ(NameOf(source->Filter()), L"Camera");
  // The suffix counter starts at 0001; a null name gets the bare number "0001".
  EXPECT_EQ(NameOf(grabber.Get()), L"Camera 0001");
  EXPECT_EQ(NameOf(renderer.Get()), L"0001");
  for (IBaseFilter* filter : {source->Filter(), grabber.Get(), renderer.Get()}) {
    // Filters are compared by COM identity, because the helper's IFilterGraph pointer and graph_
    // are different interfaces on one object.
    Ptr<IFilterGraph> joined = GraphOf(filter);
    EXPECT_TRUE(SameObject(joined.Get(), graph_.Get()));
  }

  Ptr<IBaseFilter> found;
  EXPECT_EQ(graph_->FindFilterByName(L"Camera 0001", found.Put()), S_OK);
  EXPECT_TRUE(SameObject(found.Get(), grabber.Get()));
  EXPECT_EQ(graph_->FindFilterByName(L"Missing", found.Put()), VFW_E_NOT_FOUND);
  // A failed lookup leaves found empty, even though found held no filter before the call.
  EXPECT_FALSE(found);

  Ptr<IEnumFilters> filters;
  ASSERT_EQ(graph_->EnumFilters(filters.Put()), S_OK);
  IBaseFilter* listed[4] = {};
  ULONG fetched = 0;
  // Four slots but only three filters, so Next returns S_FALSE with fetched set to 3. The names go
  // into a set because the order of enumeration is not part of the contract.
  EXPECT_EQ(filters->Next(4, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  std::set<std::wstring> names;
  for (ULONG i = 0; i < fetched; ++i) {
    names.insert(NameOf(listed[i]));
    // Each enumerated filter carries a reference, released here.
    listed[i]->Release();
  }
  EXPECT_EQ(names, (std::set<std::wstring>{L"Camera", L"Camera 0001", L"0001"}));
}

TEST_F(FilterGraphTest, RemoveFilterBreaksItsConnectionsAndReleasesIt) {
  auto source = AddSource({}, L"Source");
  Ptr<IBaseFilter> grabber;
  AddGrabberAfter(source.Get(), nullptr, &grabber);

  ASSERT_EQ(control_->Run(), S_OK);
  // Removal is refused while the graph runs; the graph must be stopped first.
  EXPECT_EQ(graph_->RemoveFilter(grabber.Get()), VFW_E_NOT_STOPPED);
  ASSERT_EQ(control_->Stop(), S_OK);

  // Removal disconnects both sides of the link, detaches the filter from the graph and drops its
  // name from the lookup, while the remaining filter keeps its own name.
  EXPECT_EQ(graph_->RemoveFilter(grabber.Get()), S_OK);
  EXPECT_FALSE(IsConnected(source->OutPin()));
  EXPECT_FALSE(IsConnected(FirstPin(grabber.Get(), PINDIR_INPUT).Get()));
  EXPECT_FALSE(GraphOf(grabber.Get()));
  EXPECT_EQ(graph_->RemoveFilter(grabber.Get()), VFW_E_NOT_FOUND);

  Ptr<IBaseFilter> found;
  EXPECT_EQ(graph_->FindFilterByName(L"Grabber", found.Put()), VFW_E_NOT_FOUND);
  EXPECT_EQ(graph_->FindFilterByName(L"Source", found.Put()), S_OK);
}

// ------------------------------------------------------------ connection

TEST_F(FilterGraphTest, ConnectNegotiatesATypeBothPinsAccept) {
  SourceConfig config;
  // The source offers RGB32 at 16×8 first and RGB24 at 64×48 second. The grabber asks for RGB24,
  // so negotiation must pass over the first offer.
  config.types = {{MEDIASUBTYPE_RGB32, 16, 8}, {MEDIASUBTYPE_RGB24, 64, 48}};
  auto source = AddSource(config, L"Source");
  Ptr<IBaseFilter> filter = AddSink(CLSID_SampleGrabber, L"Grabber");
  auto grabber = Query<ISampleGrabber>(filter.Get(), IID_ISampleGrabber);
  AM_MEDIA_TYPE wanted = {};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB24;
  ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);

  ASSERT_EQ(graph_->Connect(source->OutPin(), FirstPin(filter.Get(), PINDIR_INPUT).Get()), S_OK);

  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(grabber->GetConnectedMediaType(&connected), S_OK);
  EXPECT_EQ(connected.subtype, MEDIASUBTYPE_RGB24);
  // The format block must be exactly one VIDEOINFOHEADER before it is cast and read.
  ASSERT_EQ(connected.cbFormat, sizeof(VIDEOINFOHEADER));
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
  EXPECT_EQ(info->bmiHeader.biWidth, 64);
  EXPECT_EQ(info->bmiHeader.biHeight, 48);
  FreeMediaType(connected);
}

// The source offers only RGB32, but it also accepts the RGB24 40×30 type that the sink proposes.
// So this connection succeeds only if the graph also tries the input pin's proposals.
TEST_F(FilterGraphTest, ConnectAlsoTriesTheTypesTheInputPinProposes) {
  const OfferedType proposed = {MEDIASUBTYPE_RGB24, 40, 30};
  SourceConfig config;
  config.types = {{MEDIASUBTYPE_RGB32, 16, 8}};
  config.alsoAccepted = {proposed};
  auto source = AddSource(config, L"Source");
  auto sink = Ptr<TestSink>::Adopt(TestSink::Create(proposed));
  ASSERT_EQ(graph_->AddFilter(sink->Filter(), L"Sink"), S_OK);

  ASSERT_EQ(graph_->Connect(source->OutPin(), sink->InPin()), S_OK);
  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(source->OutPin()->ConnectionMediaType(&connected), S_OK);
  CMediaType expected;
  BuildVideoType(proposed, &expected);
  // Comparing as CMediaType means the major type, the subtype and the format block must all match.
  EXPECT_TRUE(CMediaType(connected) == expected);
  FreeMediaType(connected);
}

TEST_F(FilterGraphTest, ConnectWithoutACommonTypeFailsAndLeavesBothPinsFree) {
  auto source = AddSource({}, L"Source");
  Ptr<IBaseFilter> filter = AddSink(CLSID_SampleGrabber, L"Grabber");
  auto grabber = Query<ISampleGrabber>(filter.Get(), IID_ISampleGrabber);
  Ptr<IPin> input = FirstPin(filter.Get(), PINDIR_INPUT);
  AM_MEDIA_TYPE wanted = {};
  wanted.majortype = MEDIATYPE_Video;
  wanted.subtype = MEDIASUBTYPE_RGB565;
  ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);

  // The default source offers no RGB565 type, so no type suits both pins, and the failure must
  // leave no half-made link on either side.
  EXPECT_EQ(graph_->Connect(source->OutPin(), input.Get()), VFW_E_CANNOT_CONNECT);
  EXPECT_FALSE(IsConnected(source->OutPin()));
  EXPECT_FALSE(IsConnected(input.Get()));
  AM_MEDIA_TYPE none = {};
  EXPECT_EQ(grabber->GetConnectedMediaType(&none), VFW_E_NOT_CONNECTED);

  // The same pins connect once the grabber takes what the source offers.
  wanted.subtype = MEDIASUBTYPE_RGB24;
  ASSERT_EQ(grabber->SetMediaType(&wanted), S_OK);
  EXPECT_EQ(graph_->Connect(source->OutPin(), input.Get()), S_OK);
}

TEST_F(FilterGraphTest, ConnectRefusesPinsOutsideTheGraphOrTheWrongWayRound) {
  auto source = AddSource({}, L"Source");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  Ptr<IPin> input = FirstPin(renderer.Get(), PINDIR_INPUT);
  Ptr<IBaseFilter> stranger = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
  Ptr<IPin> strangerInput = FirstPin(stranger.Get(), PINDIR_INPUT);

  struct Case {
    IPin* out;
    IPin* in;
    HRESULT expected;
  };
  // Each bad pair must fail the same way through Connect and ConnectDirect: pins given the wrong
  // way round, an input whose filter was never added to the graph, and a null output pin.
  const Case cases[] = {
      {input.Get(), source->OutPin(), VFW_E_INVALID_DIRECTION},
      {source->OutPin(), strangerInput.Get(), VFW_E_NOT_IN_GRAPH},
      {nullptr, input.Get(), E_POINTER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graph_->Connect(c.out, c.in), c.expected);
    EXPECT_EQ(graph_->ConnectDirect(c.out, c.in, nullptr), c.expected);
  }
  // None of the refused calls may leave the source connected.
  EXPECT_FALSE(IsConnected(source->OutPin()));

  ASSERT_EQ(graph_->Connect(source->OutPin(), input.Get()), S_OK);
  // Connecting pins that are already linked is refused rather than repeated.
  EXPECT_EQ(graph_->Connect(source->OutPin(), input.Get()), VFW_E_ALREADY_CONNECTED);
}

TEST_F(FilterGraphTest, ConnectDirectUsesTheTypeGiven) {
  SourceConfig config;
  // Both offered types are RGB24 at different sizes, so only the format tells them apart, and
  // ConnectDirect must take exactly the one it is given.
  config.types = {{MEDIASUBTYPE_RGB24, 64, 48}, {MEDIASUBTYPE_RGB24, 32, 24}};
  auto source = AddSource(config, L"Source");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  Ptr<IPin> input = FirstPin(renderer.Get(), PINDIR_INPUT);

  CMediaType notOffered;
  BuildVideoType({MEDIASUBTYPE_RGB24, 640, 480}, &notOffered);
  // A 640×480 type that the source never offers fails, and the input stays free.
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(source->OutPin(), input.Get(), &notOffered)));
  EXPECT_FALSE(IsConnected(input.Get()));

  CMediaType second;
  BuildVideoType(config.types[1], &second);
  ASSERT_EQ(graph_->ConnectDirect(source->OutPin(), input.Get(), &second), S_OK);
  AM_MEDIA_TYPE connected = {};
  ASSERT_EQ(input->ConnectionMediaType(&connected), S_OK);
  EXPECT_TRUE(CMediaType(connected) == second);
  FreeMediaType(connected);

  // Reconnect keeps the type; Disconnect frees one side.
  EXPECT_EQ(graph_->Reconnect(input.Get()), S_OK);
  ASSERT_EQ(input->ConnectionMediaType(&connected), S_OK);
  EXPECT_TRUE(CMediaType(connected) == second);
  FreeMediaType(connected);
  // Only the input pin is passed, and the check afterwards covers that side alone.
  EXPECT_EQ(graph_->Disconnect(input.Get()), S_OK);
  EXPECT_FALSE(IsConnected(input.Get()));
}

TEST_F(FilterGraphTest, RenderConnectsAPinToANewNullRenderer) {
  auto source = AddSource({}, L"Source");
  // No filter in the graph takes the pin, so Render adds a null renderer itself and connects to
  // it.
  ASSERT_EQ(graph_->Render(source->OutPin()), S_OK);
  Ptr<IPin> peer;
  ASSERT_EQ(source->OutPin()->ConnectedTo(peer.Put()), S_OK);
  PIN_INFO info = {};
  ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
  // The pFilter from QueryPinInfo carries a reference; adopting it makes sure it is released.
  Ptr<IBaseFilter> renderer = Ptr<IBaseFilter>::Adopt(info.pFilter);
  CLSID clsid = GUID_NULL;
  EXPECT_EQ(renderer->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_NullRenderer);
  // A pin that is already connected cannot be rendered again.
  EXPECT_EQ(graph_->Render(source->OutPin()), VFW_E_ALREADY_CONNECTED);
}

// ------------------------------------------------------------ state

TEST_F(FilterGraphTest, StateChangesReachEveryFilterAndSamplesFlow) {
  auto callback = RecordingCallback::Make();
  auto source = AddSource({}, L"Source");
  Ptr<IBaseFilter> grabber;
  AddGrabberAfter(source.Get(), callback.Get(), &grabber);
  auto second = AddSource({}, L"Second source");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  ASSERT_EQ(graph_->Connect(second->OutPin(), FirstPin(renderer.Get(), PINDIR_INPUT).Get()), S_OK);
  // Two independent chains: source to grabber and second source to null renderer. Every state
  // change must reach all four filters.
  IBaseFilter* all[] = {source->Filter(), grabber.Get(), second->Filter(), renderer.Get()};

  struct Step {
    // A pointer to member lets one table drive Pause, Run and Stop through a single call
    // expression.
    HRESULT (IMediaControl::*change)();
    FILTER_STATE expected;
  };
  const Step steps[] = {
      {&IMediaControl::Pause, State_Paused}, {&IMediaControl::Run, State_Running},
      {&IMediaControl::Pause, State_Paused}, {&IMediaControl::Stop, State_Stopped},
      {&IMediaControl::Run, State_Running},  {&IMediaControl::Stop, State_Stopped}};
  for (const Step& step : steps) {
    // SUCCEEDED rather than S_OK, because a state change may report a success code such as S_FALSE
    // while filters finish the transition.
    ASSERT_TRUE(SUCCEEDED((control_.Get()->*step.change)()));
    OAFilterState graphState = -1;
    EXPECT_TRUE(SUCCEEDED(control_->GetState(0, &graphState)));
    EXPECT_EQ(graphState, step.expected);
    for (IBaseFilter* filter : all) EXPECT_EQ(StateOf(filter), step.expected) << NameOf(filter);
    // After each Run, three more callbacks beyond the count so far are awaited. This proves
    // samples flow in both running periods, not only in the first.
    if (step.expected == State_Running) {
      size_t before = callback->Calls().size();
      EXPECT_TRUE(callback->WaitForCalls(before + 3));
    }
  }
  EXPECT_GT(second->FramesDelivered(), 0);
  for (const RecordingCallback::Call& call : callback->Calls()) {
    EXPECT_FALSE(call.buffer);
    // Every sample reaching the callback has a length of 32 * 24 * 3 = 2304 bytes.
    EXPECT_EQ(call.length, 32 * 24 * 3);
  }
}

TEST_F(FilterGraphTest, PausedGraphReportsALiveSourceThatCannotCue) {
  SourceConfig live;
  live.live = true;
  auto source = AddSource(live, L"Live");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  ASSERT_EQ(graph_->Connect(source->OutPin(), FirstPin(renderer.Get(), PINDIR_INPUT).Get()), S_OK);

  const struct {
    HRESULT (IMediaControl::*change)();
    HRESULT expected;
  } steps[] = {{&IMediaControl::Pause, VFW_S_CANT_CUE},
               {&IMediaControl::Run, S_OK},
               {&IMediaControl::Stop, S_OK}};
  for (const auto& step : steps) {
    ASSERT_TRUE(SUCCEEDED((control_.Get()->*step.change)()));
    OAFilterState state = -1;
    // Here the return code of GetState, not the state it fills in, carries VFW_S_CANT_CUE. A
    // paused live source reports it, and the running and stopped graph reports S_OK.
    EXPECT_EQ(control_->GetState(0, &state), step.expected);
  }
}

TEST_F(FilterGraphTest, AFilterFailingToStartFailsTheCallAndTheGraphStopsAgain) {
  auto healthy = AddSource({}, L"Healthy");
  Ptr<IBaseFilter> firstRenderer = AddSink(CLSID_NullRenderer, L"First renderer");
  ASSERT_EQ(graph_->Connect(healthy->OutPin(), FirstPin(firstRenderer.Get(), PINDIR_INPUT).Get()),
            S_OK);
  SourceConfig broken;
  // This source's thread creation fails with E_ACCESSDENIED, so no transition out of stopped can
  // succeed.
  broken.threadCreateResult = E_ACCESSDENIED;
  auto failing = AddSource(broken, L"Failing");
  Ptr<IBaseFilter> secondRenderer = AddSink(CLSID_NullRenderer, L"Second renderer");
  ASSERT_EQ(graph_->Connect(failing->OutPin(), FirstPin(secondRenderer.Get(), PINDIR_INPUT).Get()),
            S_OK);

  for (HRESULT (IMediaControl::*change)() : {&IMediaControl::Pause, &IMediaControl::Run}) {
    EXPECT_TRUE(FAILED((control_.Get()->*change)()));
    OAFilterState graphState = -1;
    // GetState returns S_OK with State_Stopped right after the failed call. So the graph has
    // already stopped every filter, the healthy chain included, when the call returns.
    EXPECT_EQ(control_->GetState(0, &graphState), S_OK);
    EXPECT_EQ(graphState, State_Stopped);
    for (IBaseFilter* filter :
         {healthy->Filter(), firstRenderer.Get(), failing->Filter(), secondRenderer.Get()}) {
      EXPECT_EQ(StateOf(filter), State_Stopped) << NameOf(filter);
    }
  }
}

TEST_F(FilterGraphTest, RunGivesEveryFilterTheClockAndAStartTimeFromIt) {
  auto source = AddSource({}, L"Source");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  ASSERT_EQ(graph_->Connect(source->OutPin(), FirstPin(renderer.Get(), PINDIR_INPUT).Get()), S_OK);
  auto mediaFilter = Query<IMediaFilter>(graph_.Get(), IID_IMediaFilter);
  ASSERT_TRUE(mediaFilter);

  ASSERT_EQ(control_->Pause(), S_OK);
  Ptr<IReferenceClock> clock;
  ASSERT_EQ(mediaFilter->GetSyncSource(clock.Put()), S_OK);
  ASSERT_TRUE(clock);
  for (IBaseFilter* filter : {source->Filter(), renderer.Get()}) {
    Ptr<IReferenceClock> filterClock;
    ASSERT_EQ(filter->GetSyncSource(filterClock.Put()), S_OK);
    // Pause alone already hands the graph's clock to every filter; identity is compared because
    // the clock interface pointers could differ.
    EXPECT_TRUE(SameObject(filterClock.Get(), clock.Get()));
  }
  REFERENCE_TIME before = 0;
  REFERENCE_TIME after = 0;
  clock->GetTime(&before);
  ASSERT_EQ(control_->Run(), S_OK);
  clock->GetTime(&after);
  EXPECT_GE(source->LastRunStart(), before);
  // The start time must lie between the clock readings taken around Run, with 10 * 10000 = 100000
  // units of 100 ns, that is 10 ms, of slack above the second reading.
  EXPECT_LE(source->LastRunStart(), after + 10 * 10000);
  ASSERT_EQ(control_->Stop(), S_OK);

  // Without a clock the filters get none, and start at 0.
  EXPECT_EQ(mediaFilter->SetSyncSource(nullptr), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  EXPECT_EQ(source->LastRunStart(), 0);
  Ptr<IReferenceClock> none;
  EXPECT_EQ(source->Filter()->GetSyncSource(none.Put()), S_OK);
  EXPECT_FALSE(none);
  // Changing the sync source while running is refused, so a clock can be set only on a stopped
  // graph.
  EXPECT_EQ(mediaFilter->SetSyncSource(clock.Get()), VFW_E_NOT_STOPPED);
}

// ------------------------------------------------------------ events

TEST_F(FilterGraphTest, CompleteComesOnceEveryRendererHasReachedTheEnd) {
  SourceConfig shortStream;
  // This source ends after 2 frames into the grabber. The second source also ends after 2 frames,
  // but only after the manual-reset gate is set.
  shortStream.framesBeforeEnd = 2;
  auto first = AddSource(shortStream, L"Short");
  AddGrabberAfter(first.Get(), nullptr);

  CAMEvent gate(TRUE);
  SourceConfig gated;
  gated.framesBeforeEnd = 2;
  gated.endGate = gate;
  auto second = AddSource(gated, L"Gated");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  ASSERT_EQ(graph_->Connect(second->OutPin(), FirstPin(renderer.Get(), PINDIR_INPUT).Get()), S_OK);

  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(WaitForSingleObject(first->LoopEnded(), kHangGuardMs), WAIT_OBJECT_0);
  // One renderer is done, the other still receives samples.
  EXPECT_THAT(DrainEvents(), ::testing::IsEmpty());

  gate.Set();
  LONG code = 0;
  // The wait returns only once the gated stream has ended too. The empty queue afterwards proves
  // that EC_COMPLETE was sent once and not once for each renderer.
  ASSERT_EQ(events_->WaitForCompletion(static_cast<LONG>(kHangGuardMs), &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_THAT(DrainEvents(), ::testing::IsEmpty());
  EXPECT_EQ(first->FramesDelivered(), 2);
}

TEST_F(FilterGraphTest, AStreamingFailureReachesTheApplicationAsErrorAbort) {
  SourceConfig failing;
  failing.failAtFrame = 3;
  failing.failure = E_UNEXPECTED;
  auto source = AddSource(failing, L"Source");
  auto callback = RecordingCallback::Make();
  AddGrabberAfter(source.Get(), callback.Get());
  OAEVENT handle = 0;
  ASSERT_EQ(events_->GetEventHandle(&handle), S_OK);
  // The event handle is not signalled while the queue is empty, so a zero-timeout wait times out.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0),
            static_cast<DWORD>(WAIT_TIMEOUT));

  ASSERT_EQ(control_->Run(), S_OK);
  ASSERT_EQ(WaitForSingleObject(source->LoopEnded(), kHangGuardMs), WAIT_OBJECT_0);
  // Queued events leave the handle signalled, without a blocking call.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0), WAIT_OBJECT_0);

  bool aborted = false;
  bool completed = false;
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  while (events_->GetEvent(&code, &param1, &param2, 0) == S_OK) {
    if (code == EC_ERRORABORT) {
      aborted = true;
      // For EC_ERRORABORT, param1 carries the HRESULT that stopped the stream.
      EXPECT_EQ(static_cast<HRESULT>(param1), E_UNEXPECTED);
    }
    // The end of stream the source sent with the failure completes the run.
    if (code == EC_COMPLETE) completed = true;
    EXPECT_EQ(events_->FreeEventParams(code, param1, param2), S_OK);
  }
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(completed);
  // Once the queue is drained, the handle is reset again.
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0),
            static_cast<DWORD>(WAIT_TIMEOUT));
  // Three samples reach the grabber before the failure at frame 3.
  EXPECT_EQ(callback->Calls().size(), 3u);
  EXPECT_EQ(control_->Stop(), S_OK);
}

TEST_F(FilterGraphTest, EventQueueWaitsAndReportsAsDocumented) {
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  // An empty queue with a zero timeout gives E_ABORT. WaitForCompletion on a graph that is not
  // running gives VFW_E_WRONG_STATE and leaves code untouched.
  EXPECT_EQ(events_->GetEvent(&code, &param1, &param2, 0), E_ABORT);
  EXPECT_EQ(events_->GetEvent(nullptr, &param1, &param2, 0), E_POINTER);
  EXPECT_EQ(events_->WaitForCompletion(0, &code), VFW_E_WRONG_STATE);
  EXPECT_EQ(code, 0);

  auto sink = Query<IMediaEventSink>(graph_.Get(), IID_IMediaEventSink);
  ASSERT_TRUE(sink);
  ASSERT_EQ(sink->Notify(EC_USER + 1, 11, 22), S_OK);
  ASSERT_EQ(sink->Notify(EC_USER + 2, 33, 44), S_OK);
  // Events come out in the order they were notified, with both parameters intact; EC_USER + 2 is
  // still queued after this.
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 0), S_OK);
  EXPECT_EQ(code, EC_USER + 1);
  EXPECT_EQ(param1, 11);
  EXPECT_EQ(param2, 22);

  // Without notification nothing is queued, and what waited is dropped.
  LONG flags = -1;
  ASSERT_EQ(events_->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY), S_OK);
  ASSERT_EQ(events_->GetNotifyFlags(&flags), S_OK);
  EXPECT_EQ(flags, AM_MEDIAEVENT_NONOTIFY);
  ASSERT_EQ(sink->Notify(EC_USER + 3, 0, 0), S_OK);
  EXPECT_EQ(events_->GetEvent(&code, &param1, &param2, 0), E_ABORT);
  ASSERT_EQ(events_->SetNotifyFlags(0), S_OK);
  // Any flags value other than 0 or AM_MEDIAEVENT_NONOTIFY is refused; 7 sets bits beyond the
  // single known flag.
  EXPECT_EQ(events_->SetNotifyFlags(7), E_INVALIDARG);

  // A running graph's WaitForCompletion passes over other events.
  auto source = AddSource({}, L"Source");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  ASSERT_EQ(graph_->Connect(source->OutPin(), FirstPin(renderer.Get(), PINDIR_INPUT).Get()), S_OK);
  ASSERT_EQ(control_->Run(), S_OK);
  // While running with nothing queued, a zero-timeout WaitForCompletion returns E_ABORT instead of
  // blocking.
  EXPECT_EQ(events_->WaitForCompletion(0, &code), E_ABORT);
  ASSERT_EQ(sink->Notify(EC_USER + 4, 0, 0), S_OK);
  ASSERT_EQ(sink->Notify(EC_USERABORT, 0, 0), S_OK);
  // EC_USER + 4 is passed over and EC_USERABORT ends the wait. The empty queue afterwards shows
  // that both events were consumed.
  ASSERT_EQ(events_->WaitForCompletion(static_cast<LONG>(kHangGuardMs), &code), S_OK);
  EXPECT_EQ(code, EC_USERABORT);
  EXPECT_THAT(DrainEvents(), ::testing::IsEmpty());
}

TEST_F(FilterGraphTest, CompletionCountsEachRendererOnceUnlessHandledByTheApplication) {
  auto first = AddSource({}, L"First");
  Ptr<IBaseFilter> grabber;
  AddGrabberAfter(first.Get(), nullptr, &grabber);
  auto second = AddSource({}, L"Second");
  Ptr<IBaseFilter> renderer = AddSink(CLSID_NullRenderer, L"Renderer");
  ASSERT_EQ(graph_->Connect(second->OutPin(), FirstPin(renderer.Get(), PINDIR_INPUT).Get()), S_OK);
  auto sink = Query<IMediaEventSink>(graph_.Get(), IID_IMediaEventSink);
  // The reporting renderer travels in param2 as a pointer-sized integer, which the graph uses to
  // tell renderers apart.
  auto asParam = [](IBaseFilter* filter) { return reinterpret_cast<LONG_PTR>(filter); };

  ASSERT_EQ(control_->Pause(), S_OK);
  ASSERT_EQ(sink->Notify(EC_COMPLETE, S_OK, asParam(grabber.Get())), S_OK);
  ASSERT_EQ(sink->Notify(EC_COMPLETE, S_OK, asParam(grabber.Get())), S_OK);
  // A repeat from the same renderer does not count as a second one, so nothing is delivered yet.
  EXPECT_THAT(DrainEvents(), ::testing::IsEmpty());
  ASSERT_EQ(sink->Notify(EC_COMPLETE, S_OK, asParam(renderer.Get())), S_OK);
  // Only when the second renderer reports does exactly one EC_COMPLETE reach the application.
  EXPECT_THAT(DrainEvents(), ::testing::ElementsAre(EC_COMPLETE));
  ASSERT_EQ(control_->Stop(), S_OK);

  // Handled by the application, every renderer's own event passes.
  ASSERT_EQ(events_->CancelDefaultHandling(EC_COMPLETE), S_OK);
  // Only events with default handling can be cancelled; EC_USER has none.
  EXPECT_EQ(events_->CancelDefaultHandling(EC_USER), E_INVALIDARG);
  ASSERT_EQ(control_->Pause(), S_OK);
  ASSERT_EQ(sink->Notify(EC_COMPLETE, S_OK, asParam(grabber.Get())), S_OK);
  LONG code = 0;
  LONG_PTR param1 = 0;
  LONG_PTR param2 = 0;
  ASSERT_EQ(events_->GetEvent(&code, &param1, &param2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  // With default handling cancelled, one renderer's raw event passes through at once, still
  // carrying that filter in param2.
  EXPECT_EQ(param2, asParam(grabber.Get()));
  ASSERT_EQ(events_->RestoreDefaultHandling(EC_COMPLETE), S_OK);
}

// ------------------------------------------------------------ clock

TEST_F(FilterGraphTest, SystemClockIsMonotonicAndSignalsAdvises) {
  auto clock = Create<IReferenceClock>(CLSID_SystemClock, IID_IReferenceClock);
  ASSERT_TRUE(clock);
  REFERENCE_TIME previous = 0;
  ASSERT_TRUE(SUCCEEDED(clock->GetTime(&previous)));
  for (int i = 0; i < 100; ++i) {
    REFERENCE_TIME now = 0;
    ASSERT_TRUE(SUCCEEDED(clock->GetTime(&now)));
    // Over 100 back-to-back reads, time never goes backwards.
    EXPECT_GE(now, previous);
    previous = now;
  }

  CAMEvent event;
  DWORD_PTR cookie = 0;
  // A base of the latest reading with a stream offset of 0 names a time already reached, so the
  // event should be set almost at once.
  ASSERT_EQ(
      clock->AdviseTime(previous, 0, reinterpret_cast<HEVENT>(static_cast<HANDLE>(event)), &cookie),
      S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_EQ(WaitForSingleObject(event, kHangGuardMs), WAIT_OBJECT_0);
  // A one-shot advise is gone once it fired.
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);

  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  ASSERT_NE(semaphore, nullptr);
  ASSERT_EQ(
      clock->AdvisePeriodic(previous, 10000, reinterpret_cast<HSEMAPHORE>(semaphore), &cookie),
      S_OK);
  EXPECT_EQ(WaitForSingleObject(semaphore, kHangGuardMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, kHangGuardMs), WAIT_OBJECT_0);
  // A periodic advise stays registered until removed, so Unadvise returns S_OK here, unlike the
  // one-shot advise.
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  CloseHandle(semaphore);

  struct Case {
    REFERENCE_TIME base;
    REFERENCE_TIME stream;
    HRESULT expected;
  };
  // Refused: a total time of zero, a negative base time and a negative stream time.
  const Case cases[] = {{0, 0, E_INVALIDARG}, {-5, 10, E_INVALIDARG}, {previous, -1, E_INVALIDARG}};
  for (const Case& c : cases) {
    EXPECT_EQ(clock->AdviseTime(c.base, c.stream,
                                reinterpret_cast<HEVENT>(static_cast<HANDLE>(event)), &cookie),
              c.expected);
  }
  // A period of zero is refused, and so is a null cookie pointer.
  EXPECT_EQ(clock->AdvisePeriodic(previous, 0, 1, &cookie), E_INVALIDARG);
  EXPECT_EQ(clock->AdviseTime(previous, 0, 1, nullptr), E_POINTER);
  EXPECT_EQ(clock->GetTime(nullptr), E_POINTER);
}

}  // namespace
}  // namespace vireo::dshow::testing
