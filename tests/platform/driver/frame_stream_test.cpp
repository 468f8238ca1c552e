#include "frame_stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace vireo::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const Clock::time_point kT0 = Clock::time_point{} + 1h;

StreamRead Read(std::uint32_t length, Clock::time_point arrival, int id = 0) {
  StreamRead read;
  read.length = length;
  read.arrival = arrival;
  read.request = std::make_shared<int>(id);
  return read;
}

int IdOf(const StreamDelivery& delivery) {
  return *static_cast<int*>(delivery.read.request.get());
}

FrameSpec Spec(std::uint32_t bytes, Clock::duration period = 20ms, Clock::duration readout = 10ms) {
  FrameSpec spec;
  spec.nominalBytes = spec.dataBytes = bytes;
  spec.period = period;
  spec.readout = readout;
  return spec;
}

// A host that always keeps four reads of `length` waiting, as fast as the
// stream serves them; returns the byte counts of the first `reads` reads.
std::vector<std::uint32_t> ReadAsFastAsPossible(FrameStream& stream, const FrameSpec& spec,
                                                std::uint32_t length, int reads,
                                                std::vector<std::uint32_t>* offsets = nullptr) {
  std::vector<std::uint32_t> sizes;
  int queued = 0;
  while (static_cast<int>(sizes.size()) < reads) {
    while (stream.Pending() < 4) stream.Queue(Read(length, kT0, queued++));
    if (stream.FrameDue(kT0)) stream.BeginFrame(spec, kT0);
    std::vector<StreamDelivery> served;
    EXPECT_FALSE(stream.Deliver(kT0, &served));
    if (served.empty() && !stream.FrameDue(kT0)) {
      ADD_FAILURE() << "stream stalled";
      break;
    }
    for (const StreamDelivery& delivery : served) {
      EXPECT_EQ(IdOf(delivery), static_cast<int>(sizes.size())) << "served out of order";
      sizes.push_back(delivery.bytes);
      if (offsets != nullptr) offsets->push_back(delivery.offset);
    }
  }
  sizes.resize(static_cast<std::size_t>(reads));
  return sizes;
}

TEST(FrameStreamTest, FrameArrivesAsFullReadsThenOneReadOfTheRemainder) {
  struct Case {
    std::uint32_t frameBytes, readLength;
    std::vector<std::uint32_t> reads;  // two frames' worth
  };
  const std::uint32_t c1 = 131072, c2 = 81920;
  const Case cases[] = {
      {786432, c1, {c1, c1, c1, c1, c1, c1, 0, c1, c1, c1, c1, c1, c1, 0}},
      {307200, c2, {c2, c2, c2, 61440, c2, c2, c2, 61440}},
      {1000, 512, {512, 488, 512, 488}},
      {100, 512, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frameBytes << " bytes in reads of " << c.readLength);
    FrameStream stream;
    stream.SetPacing(Pacing::kAsFastAsPossible, kT0);
    stream.Start(kT0);
    std::vector<std::uint32_t> offsets;
    EXPECT_THAT(ReadAsFastAsPossible(stream, Spec(c.frameBytes), c.readLength,
                                     static_cast<int>(c.reads.size()), &offsets),
                ElementsAreArray(c.reads));
    // Each frame's reads follow one another from its first byte.
    std::uint32_t expected = 0;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(offsets[i], expected) << "read " << i;
      expected = c.reads[i] < c.readLength ? 0 : expected + c.reads[i];
    }
  }
}

TEST(FrameStreamTest, RealTimeReadsCompleteAsTheirBytesComeOut) {
  FrameStream stream;
  stream.Start(kT0);
  for (int id = 0; id < 3; ++id) stream.Queue(Read(40000, kT0, id));
  ASSERT_TRUE(stream.FrameDue(kT0));
  EXPECT_EQ(stream.BeginFrame(Spec(100000), kT0), kT0);  // 10 bytes per microsecond

  std::vector<StreamDelivery> served;
  stream.Deliver(kT0 + 3ms, &served);
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(stream.NextEvent(), kT0 + 4ms);
  stream.Deliver(kT0 + 4ms, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].bytes, 40000u);
  EXPECT_EQ(stream.NextEvent(), kT0 + 8ms);

  served.clear();
  stream.Deliver(kT0 + 10ms, &served);  // the rest and the end of the frame
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[0].offset, 40000u);
  EXPECT_EQ(served[1].offset, 80000u);
  EXPECT_EQ(served[1].bytes, 20000u);
  EXPECT_EQ(stream.NextEvent(), kT0 + 20ms);  // nothing until the next frame
}

TEST(FrameStreamTest, ReadArrivingMidFrameGetsTheRestOfThatFrame) {
  FrameStream stream;
  stream.Start(kT0);
  stream.BeginFrame(Spec(1000000), kT0);  // 100 bytes per microsecond, nobody reading

  // Half the frame is out when the reads come: what the FIFO could not hold
  // is gone.
  const std::uint32_t lost = 500000 - FrameStream::kFifoBytes;
  for (int id = 0; id < 4; ++id) stream.Queue(Read(200000, kT0 + 5ms, id));
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0 + 10ms, &served);
  ASSERT_EQ(served.size(), 3u);
  EXPECT_EQ(served[0].offset, lost);
  EXPECT_EQ(served[0].bytes, 200000u);
  EXPECT_EQ(served[1].bytes, 200000u);
  EXPECT_EQ(served[2].bytes, 1000000u - lost - 400000u);  // its closing short read

  // The fourth read waits for the next frame, which it gets from the start.
  EXPECT_EQ(stream.Pending(), 1);
  ASSERT_TRUE(stream.FrameDue(kT0 + 20ms));
  stream.BeginFrame(Spec(1000000), kT0 + 20ms);
  served.clear();
  stream.Deliver(kT0 + 30ms, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(IdOf(served[0]), 3);
  EXPECT_EQ(served[0].offset, 0u);
}

TEST(FrameStreamTest, LateReadAfterTheFrameGetsOnlyTheFifoTailAndTheNextFrameDropsTheRest) {
  FrameStream stream;
  stream.Start(kT0);
  stream.Queue(Read(100000, kT0, 0));
  stream.BeginFrame(Spec(1000000), kT0);
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0 + 1ms, &served);
  ASSERT_EQ(served.size(), 1u);

  // Nobody reads until the frame is out: the read gets the FIFO's tail.
  stream.Queue(Read(100000, kT0 + 15ms, 1));
  served.clear();
  stream.Deliver(kT0 + 15ms, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].offset, 1000000u - FrameStream::kFifoBytes);
  EXPECT_EQ(served[0].bytes, FrameStream::kFifoBytes);

  // A frame nobody reads in time is dropped whole by the next one.
  stream.BeginFrame(Spec(1000000), kT0 + 20ms);
  stream.Queue(Read(100000, kT0 + 21ms, 2));
  stream.BeginFrame(Spec(1000000), kT0 + 40ms);
  served.clear();
  stream.Deliver(kT0 + 42ms, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].offset, 0u);
}

// A read that arrives after the next frame's slot gets nothing of the old
// frame; in the new one it lands where that frame's bytes had got to.
TEST(FrameStreamTest, ReadArrivingAfterTheNextSlotBelongsToTheNextFrame) {
  FrameStream stream;
  stream.Start(kT0);
  stream.BeginFrame(Spec(1000000), kT0);  // 100 bytes per microsecond
  stream.Queue(Read(100000, kT0 + 21ms, 0));
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0 + 22ms, &served);
  EXPECT_TRUE(served.empty());

  ASSERT_TRUE(stream.FrameDue(kT0 + 22ms));
  EXPECT_EQ(stream.BeginFrame(Spec(1000000), kT0 + 22ms), kT0 + 20ms);
  stream.Deliver(kT0 + 25ms, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].offset, 100000u - FrameStream::kFifoBytes);
}

// Reads waiting through the end of a frame get its last bytes even when
// they are served after the next slot began.
TEST(FrameStreamTest, FrameEndIsServedWhenNoticedAfterTheNextSlot) {
  FrameStream stream;
  stream.Start(kT0);
  for (int id = 0; id < 3; ++id) stream.Queue(Read(40000, kT0, id));
  stream.BeginFrame(Spec(100000), kT0);
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0 + 25ms, &served);
  ASSERT_EQ(served.size(), 3u);
  EXPECT_EQ(served[2].bytes, 20000u);
}

// The host learns of a completion only when it happens; a late producer must
// not count its own delay as the host's.
TEST(FrameStreamTest, ProducerLatenessIsNotCountedAsLostBytes) {
  FrameStream stream;
  stream.Start(kT0);
  stream.Queue(Read(100000, kT0, 0));
  stream.BeginFrame(Spec(1000000), kT0);
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0 + 5ms, &served);  // due at 1 ms
  ASSERT_EQ(served.size(), 1u);

  stream.Queue(Read(100000, kT0 + 5ms + 50us, 1));
  served.clear();
  stream.Deliver(kT0 + 6ms, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].offset, 100000u);
}

TEST(FrameStreamTest, FramesNeverComeFasterThanThePeriod) {
  FrameStream stream;
  stream.Start(kT0);
  EXPECT_EQ(stream.BeginFrame(Spec(1000, 20ms, 5ms), kT0), kT0);
  EXPECT_FALSE(stream.FrameDue(kT0 + 19ms));
  EXPECT_TRUE(stream.FrameDue(kT0 + 20ms));
  EXPECT_EQ(stream.NextEvent(), kT0 + 20ms);

  // A producer that wakes late starts the frame of the current slot and
  // skips the slots that went by.
  EXPECT_EQ(stream.BeginFrame(Spec(1000, 20ms, 5ms), kT0 + 75ms), kT0 + 60ms);
  EXPECT_FALSE(stream.FrameDue(kT0 + 79ms));
  EXPECT_TRUE(stream.FrameDue(kT0 + 80ms));
}

TEST(FrameStreamTest, NothingFlowsWhileStoppedAndWaitingReadsStay) {
  FrameStream stream;
  stream.SetPacing(Pacing::kAsFastAsPossible, kT0);
  stream.Queue(Read(512, kT0, 0));
  EXPECT_FALSE(stream.FrameDue(kT0));
  EXPECT_EQ(stream.NextEvent(), Clock::time_point::max());

  stream.Start(kT0);
  ASSERT_TRUE(stream.FrameDue(kT0));
  stream.BeginFrame(Spec(2000), kT0);
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0, &served);
  ASSERT_EQ(served.size(), 1u);

  // Stopping drops the frame; a restart begins a fresh one.
  stream.Stop();
  stream.Queue(Read(512, kT0, 1));
  served.clear();
  stream.Deliver(kT0, &served);
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(stream.Pending(), 1);
  stream.Start(kT0);
  stream.BeginFrame(Spec(2000), kT0);
  stream.Deliver(kT0, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].offset, 0u);
}

TEST(FrameStreamTest, ReadLandingMidFrameStartsThere) {
  FrameStream stream;
  stream.SetPacing(Pacing::kAsFastAsPossible, kT0);
  stream.Start(kT0);
  StreamRead read = Read(1000, kT0, 0);
  read.landAt = 2500;
  stream.Queue(std::move(read));
  stream.Queue(Read(1000, kT0, 1));
  stream.BeginFrame(Spec(3000), kT0);
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0, &served);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].offset, 2500u);
  EXPECT_EQ(served[0].bytes, 500u);
}

TEST(FrameStreamTest, RemovalFaultFiresWhereTheByteBudgetRunsOut) {
  struct Case {
    std::uint64_t budget;
    std::vector<std::uint32_t> served;
  };
  const Case cases[] = {{10, {}}, {1000, {1000}}, {1500, {1000}}, {2000, {1000, 1000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    FrameStream stream;
    stream.SetPacing(Pacing::kAsFastAsPossible, kT0);
    stream.Start(kT0);
    for (int id = 0; id < 4; ++id) stream.Queue(Read(1000, kT0, id));
    stream.UnplugAfterBytes(c.budget);
    stream.BeginFrame(Spec(10000), kT0);
    std::vector<StreamDelivery> served;
    EXPECT_TRUE(stream.Deliver(kT0, &served));
    std::vector<std::uint32_t> sizes;
    for (const auto& delivery : served) sizes.push_back(delivery.bytes);
    EXPECT_THAT(sizes, ElementsAreArray(c.served));
    EXPECT_EQ(stream.Pending(), 4 - static_cast<int>(served.size()));
  }
}

TEST(FrameStreamTest, RemoveKeepsTheOrderOfTheOthers) {
  FrameStream stream;
  for (int id = 0; id < 5; ++id) stream.Queue(Read(100, kT0, id));
  std::vector<StreamRead> removed = stream.Remove(
      [](const StreamRead& r) { return *static_cast<int*>(r.request.get()) % 2; }, kT0);
  ASSERT_EQ(removed.size(), 2u);
  stream.SetPacing(Pacing::kAsFastAsPossible, kT0);
  stream.Start(kT0);
  stream.BeginFrame(Spec(100000), kT0);
  std::vector<StreamDelivery> served;
  stream.Deliver(kT0, &served);
  std::vector<int> ids;
  for (const auto& delivery : served) ids.push_back(IdOf(delivery));
  EXPECT_THAT(ids, ElementsAre(0, 2, 4));
}

}  // namespace
}  // namespace vireo::sim
