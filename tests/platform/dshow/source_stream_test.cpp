// CSourceStream: the streaming thread, its commands, and the default
// buffer-processing loop, driven through a test source and a test sink.
#include <gtest/gtest.h>
#include <streams.h>

#include "filter_pair.h"
#include "test_filters.h"
#include "vireo/testing/platform_testing.h"

namespace {

using vireo::dstest::FilterPair;
using vireo::dstest::GraphEvent;

// Each test starts from a connected pair. SetUp's ASSERT stops the test if Connect fails, so no
// test body runs on an unconnected pin.
class SourceStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The source offers types 2, 4 and 6 pixels wide, and width 4 is its second one. Connecting
    // therefore has to pass over the first type the source proposes.
    filters_.Input()->acceptedWidth = 4;
    ASSERT_EQ(filters_.Connect(), S_OK);
  }

  // Every sample so far has a frame number one more than the last and times
  // that continue the last ones.
  void ExpectContiguousSamples() {
    // Takes the sink's mutex so that Receive on the streaming thread cannot append while the
    // vector is read.
    std::lock_guard<std::mutex> lock(filters_.Input()->mutex);
    const auto& received = filters_.Input()->received;
    for (size_t i = 0; i < received.size(); ++i) {
      SCOPED_TRACE(i);
      // For example, sample 3 should carry byte 3 and times [300, 400), which is frame 3 of
      // FillBuffer's n × 100 scheme.
      EXPECT_EQ(received[i].firstByte, static_cast<BYTE>(i));
      EXPECT_EQ(received[i].timeResult, S_OK);
      EXPECT_EQ(received[i].start, static_cast<REFERENCE_TIME>(i) * 100);
      EXPECT_EQ(received[i].end, static_cast<REFERENCE_TIME>(i + 1) * 100);
      EXPECT_TRUE(received[i].syncPoint);
    }
  }

  FilterPair filters_;
};

// One thread serves the whole Pause → Run → Stop sequence, and only Stop ends it.
TEST_F(SourceStreamTest, PauseStartsTheThreadWhichStreamsUntilStop) {
  ASSERT_EQ(filters_.Pause(), S_OK);
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(filters_.source->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_TRUE(filters_.Stream()->HasThread());
  ASSERT_TRUE(filters_.Input()->WaitForSamples(3)) << "a live source streams while paused";

  ASSERT_EQ(filters_.Run(), S_OK);
  // The count is taken after Run, so the wait proves that streaming went on across the state
  // change rather than counting samples from before it.
  size_t seen = filters_.Input()->ReceivedCount();
  ASSERT_TRUE(filters_.Input()->WaitForSamples(seen + 3));

  ASSERT_EQ(filters_.Stop(), S_OK);
  EXPECT_FALSE(filters_.Stream()->HasThread()) << "Stop joins the thread";
  // One create, one destroy and one start-play across Pause, Run and Stop show that Run kept the
  // thread that Pause made.
  EXPECT_EQ(filters_.Stream()->threadCreates, 1);
  EXPECT_EQ(filters_.Stream()->threadDestroys, 1);
  EXPECT_EQ(filters_.Stream()->startPlays, 1);
  // The sink's class ID is not registered, so a class lookup failure means CoCreateInstance got
  // past the COM initialisation check on that thread.
  EXPECT_EQ(filters_.Stream()->comCheckOnThread, REGDB_E_CLASSNOTREG)
      << "COM is initialised on the streaming thread";
  // The loop ended only through Stop, so there is neither an EndOfStream nor a graph event.
  EXPECT_EQ(filters_.Input()->endOfStreams, 0);
  EXPECT_TRUE(filters_.graph.Events().empty());
  ExpectContiguousSamples();
}

TEST_F(SourceStreamTest, StopReturnsWhileTheThreadWaitsForAFreeBuffer) {
  // The sink keeps every sample, so after two the thread waits in
  // GetDeliveryBuffer; decommitting the allocator releases it.
  filters_.Input()->holdSamples = true;
  ASSERT_EQ(filters_.Pause(), S_OK);
  ASSERT_TRUE(filters_.Input()->WaitForSamples(2));
  // This stops only the source, so the sink stays active with both samples held. The call
  // returning at all shows that stopping does not wait for those buffers to come back.
  EXPECT_EQ(filters_.source->Stop(), S_OK);
  EXPECT_FALSE(filters_.Stream()->HasThread());
  EXPECT_EQ(filters_.Input()->ReceivedCount(), 2u);
  // The held samples go back to their allocator before the sink stops.
  filters_.Input()->ReleaseHeld();
  EXPECT_EQ(filters_.sink->Stop(), S_OK);

  // And it starts afresh.
  filters_.Input()->holdSamples = false;
  ASSERT_EQ(filters_.Pause(), S_OK);
  ASSERT_TRUE(filters_.Input()->WaitForSamples(4));
  ASSERT_EQ(filters_.Stop(), S_OK);
  // The second Pause made a new thread, so both counters read 2.
  EXPECT_EQ(filters_.Stream()->threadCreates, 2);
  EXPECT_EQ(filters_.Stream()->threadDestroys, 2);
}

TEST_F(SourceStreamTest, ThreadCreateFailureFailsPauseAndLeavesTheFilterReadyToRetry) {
  const HRESULT kNoCamera = E_FAIL;
  filters_.Stream()->threadCreateResult = kNoCamera;
  // The failure OnThreadCreate returns becomes Pause's result unchanged.
  EXPECT_EQ(filters_.Pause(), kNoCamera);
  FILTER_STATE state = State_Running;
  filters_.source->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_FALSE(filters_.Stream()->HasThread());
  EXPECT_EQ(filters_.Stream()->threadDestroys, 1) << "OnThreadDestroy after the failed create";
  IMediaSample* sample = NULL;
  // With AM_GBF_NOWAIT, a committed allocator would answer at once. VFW_E_NOT_COMMITTED therefore
  // shows that the allocator was decommitted, not merely that it was empty.
  EXPECT_EQ(filters_.Input()->Allocator()->GetBuffer(&sample, NULL, NULL, AM_GBF_NOWAIT),
            VFW_E_NOT_COMMITTED)
      << "the buffers were given back";

  // The retry uses the same filter pair, with no reconnection.
  filters_.Stream()->threadCreateResult = S_OK;
  ASSERT_EQ(filters_.Pause(), S_OK);
  ASSERT_TRUE(filters_.Input()->WaitForSamples(2));
  ASSERT_EQ(filters_.Stop(), S_OK);
  EXPECT_EQ(filters_.Stream()->threadDestroys, 2);
}

TEST_F(SourceStreamTest, ThreadStartFailureFailsPause) {
  // Here the thread itself fails to start, so OnThreadCreate never runs, threadCreates stays 0 and
  // Pause reports E_FAIL. The next Pause then succeeds normally.
  vireo::testing::FailNextThreadCreations(1);
  EXPECT_EQ(filters_.Pause(), E_FAIL);
  EXPECT_FALSE(filters_.Stream()->HasThread());
  EXPECT_EQ(filters_.Stream()->threadCreates, 0);
  ASSERT_EQ(filters_.Pause(), S_OK);
  ASSERT_TRUE(filters_.Input()->WaitForSamples(1));
}

TEST_F(SourceStreamTest, HowTheLoopEnds) {
  const HRESULT kDeviceGone = static_cast<HRESULT>(0x80041234u);
  struct Case {
    const char* name;
    HRESULT fillResult;     // after two good frames
    HRESULT receiveResult;  // the sink's answer from the second sample on
    int endOfStreams;
    bool errorAbort;
    size_t samples;
  };
  // Tracing "FillBuffer fails": fillLimit is 2, so frames 0 and 1 go out and the third FillBuffer
  // returns kDeviceGone. The loop then sends EndOfStream and EC_ERRORABORT carrying that value. In
  // "downstream refuses", the sink answers S_FALSE to sample 2, so the loop stops after 2 samples
  // with no EndOfStream.
  const Case cases[] = {
      {"FillBuffer fails", kDeviceGone, S_OK, 1, true, 2},
      {"FillBuffer ends the stream", S_FALSE, S_OK, 1, false, 2},
      {"downstream refuses", S_OK, S_FALSE, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FilterPair filters;
    // Width 2 is the source's first type.
    filters.Input()->acceptedWidth = 2;
    filters.Input()->receiveResultAfterFirst = c.receiveResult;
    // A limit of -1 is used when the fill result is S_OK, so FillBuffer never stops the stream
    // itself in that case.
    filters.Stream()->fillLimit = c.fillResult == S_OK ? -1 : 2;
    filters.Stream()->fillResultAfterLimit = c.fillResult;
    ASSERT_EQ(filters.Connect(), S_OK);
    ASSERT_EQ(filters.Pause(), S_OK);
    // Where an end of stream is expected, the test waits for it, because the sample count alone
    // can be reached before the loop has ended.
    if (c.endOfStreams > 0) {
      ASSERT_TRUE(filters.Input()->WaitForEndOfStream());
    } else {
      ASSERT_TRUE(filters.Input()->WaitForSamples(c.samples));
    }
    if (c.errorAbort) {
      // EndOfStream alone does not show that the error event has arrived, so the test also waits
      // on the condition variable that TestGraph::Notify signals.
      ASSERT_TRUE(vireo::dstest::WaitFor(filters.graph.mutex, filters.graph.changed,
                                         [&] { return !filters.graph.events.empty(); }));
    }
    // The loop has ended: the thread waits for commands and answers them.
    EXPECT_EQ(filters.Stream()->SendCommand(CSourceStream::CMD_STOP), S_OK);
    ASSERT_EQ(filters.Stop(), S_OK);
    // No sample is sent after the one that ended the loop, so the count is exactly two.
    EXPECT_EQ(filters.Input()->ReceivedCount(), c.samples);
    EXPECT_EQ(filters.Input()->endOfStreams, c.endOfStreams);
    std::vector<GraphEvent> events = filters.graph.Events();
    if (c.errorAbort) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].code, EC_ERRORABORT);
      EXPECT_EQ(events[0].param1, kDeviceGone);
      EXPECT_EQ(events[0].param2, 0);
    } else {
      EXPECT_TRUE(events.empty());
    }
    EXPECT_EQ(filters.Stream()->threadDestroys, 1);
  }
}

TEST_F(SourceStreamTest, CommandsWhileStreamingAreAnsweredAndStreamingGoesOn) {
  ASSERT_EQ(filters_.Pause(), S_OK);
  ASSERT_TRUE(filters_.Input()->WaitForSamples(1));
  // An unknown command gets E_UNEXPECTED. The known ones get S_OK, and none of them restarts the
  // loop.
  EXPECT_EQ(filters_.Stream()->SendCommand(77), E_UNEXPECTED);
  EXPECT_EQ(filters_.Stream()->SendCommand(CSourceStream::CMD_RUN), S_OK);
  EXPECT_EQ(filters_.Stream()->SendCommand(CSourceStream::CMD_PAUSE), S_OK);
  size_t seen = filters_.Input()->ReceivedCount();
  ASSERT_TRUE(filters_.Input()->WaitForSamples(seen + 2));
  // A restarted loop would call OnThreadStartPlay again.
  EXPECT_EQ(filters_.Stream()->startPlays, 1) << "the loop went on, it did not restart";
  ASSERT_EQ(filters_.Stop(), S_OK);
  ExpectContiguousSamples();
}

TEST_F(SourceStreamTest, AnUnconnectedPinStartsNoThread) {
  FilterPair unconnected;
  // Pause succeeds without a connection but starts no streaming thread.
  EXPECT_EQ(unconnected.Pause(), S_OK);
  EXPECT_FALSE(unconnected.Stream()->HasThread());
  EXPECT_EQ(unconnected.Stop(), S_OK);
}

}  // namespace
