// ProcessFrame allocates nothing per frame: this program counts every global
// operator new while a frame runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "imaging/image_pipeline.h"
#include "tests/imaging/pipeline_test_support.h"
#include "tests/support/allocation_hook.h"

namespace {

// Counting is switched on only around the call being measured, so allocations made while building
// frames, settings or the sink are ignored.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// Observer given to the allocation hook: the requested size is ignored, and only the number of
// calls made while counting is on is kept.
void CountWhileFrameRuns(std::size_t) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace {

using vireo::imaging::testing::RandomFrame;
using vireo::imaging::testing::RecordingSink;
using vireo::imaging::testing::TestLock;

TEST(PipelineAllocationTest, FramesAllocateNothing) {
  CameraSettings settings;
  TestLock lock;
  RecordingSink sink;
  ImagePipeline pipeline(settings, lock, sink, 100, {4, TRUE});
  pipeline.UpdateExposureTiming(1);
  std::mt19937 random(1);
  std::vector<BYTE> frames[3];
  // One output buffer, sized for 3·2048·1536 bytes, is allocated before counting starts and reused
  // for every frame size.
  std::vector<BYTE> out(3 * 2048 * 1536);
  for (int size = 0; size < 3; ++size) {
    frames[size] = RandomFrame(random, ResolutionWidth(size), ResolutionHeight(size));
  }
  // Two defect entries are set so that frames run with a non-empty defect list.
  pipeline.Defects().count = 2;
  pipeline.Defects().entries[0] = {10, 10};
  pipeline.Defects().entries[1] = {20, 5};

  // The counter itself works.
  vireo::testing::SetAllocationObserver(CountWhileFrameRuns);
  counting = true;
  // The volatile pointer keeps the probe allocation from being removed, so exactly one counted
  // call shows that the observer sees global allocations.
  int* volatile probe = new int(1);
  delete probe;
  counting = false;
  ASSERT_EQ(allocations.exchange(0), 1);

  // The six bits of flags cover all 64 combinations of the switches, and the frame size cycles
  // with flags % 3, e.g. flags 5 runs on size 2.
  for (int flags = 0; flags < 64; ++flags) {
    settings.WhiteBlack = (flags >> 0) & 1;
    settings.EnableSaturation = (flags >> 1) & 1;
    settings.VFlip = (flags >> 2) & 1;
    settings.HFlip = (flags >> 3) & 1;
    settings.AutoExposure = (flags >> 4) & 1;
    settings.bAutoWB = (flags >> 5) & 1;
    const int size = flags % 3;
    sink.Clear();
    counting = true;
    pipeline.ProcessFrame(frames[size].data(), out.data(), ResolutionWidth(size),
                          ResolutionHeight(size));
    counting = false;
    EXPECT_EQ(allocations.exchange(0), 0) << "flags " << flags;
  }
  // The last case, flags 63, sets bAutoWB, so this checks that the frame consumed the one-push
  // request and cleared it.
  EXPECT_EQ(settings.bAutoWB, 0);
}

}  // namespace
