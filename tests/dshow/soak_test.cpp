// Unplug-and-stall soak: streams through the filter graph, each hit by an
// unplug or a stall at a random moment, on one processor (the pin reads on
// its streaming thread) and on all (the camera's reader thread), at every
// size. Each stream must end within a bound after its fault, leave no
// handle, thread or descriptor behind, and stream again once the camera is
// back. The counts are printed, so a long run reports what it did:
//
//   VIREO_SOAK_STREAMS=200 VIREO_SOAK_SEED=7 build/release/bin/vireo_ax_soak_test
//
// VIREO_SOAK_STREAMS is the number of streams per processor/fault case
// (default 3, one per size); VIREO_SOAK_SEED picks the random moments
// (default 1; the seed is printed).
#include <dirent.h>
#include <dshow.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include "tests/dshow/filter_fixture.h"

namespace vireo::dshow_test {
namespace {

// How long a stream may take to end after its fault, or Stop() to return,
// before it counts as hung. Far above what any of them takes.
constexpr auto kHangBound = std::chrono::seconds(20);

unsigned long EnvironmentNumber(const char* name, unsigned long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  return (end != nullptr && *end == '\0') ? value : fallback;
}

size_t CountEntries(const char* folder) {
  size_t count = 0;
  DIR* dir = opendir(folder);
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// What a stream may leave behind.
struct Resources {
  size_t handles = 0;
  size_t threads = 0;
  size_t descriptors = 0;

  static Resources Now() {
    Resources now;
    now.handles = vireo::testing::OpenHandleCount();
    now.threads = CountEntries("/proc/self/task");
    now.descriptors = CountEntries("/proc/self/fd");
    return now;
  }
};

enum class Fault { kUnplug, kStall };

struct SoakCase {
  const char* name;
  std::uint32_t processors;  // 0: all the machine has
  Fault fault;
};

void PrintTo(const SoakCase& c, std::ostream* os) {
  *os << c.name;
}

struct Tally {
  int streams = 0;
  int faults = 0;
  int failures = 0;  // a call of the stream that failed (a crash ends the whole run)
  int hangs = 0;
  int replugFailures = 0;
  long leakedHandles = 0;
  long leakedThreads = 0;
  long leakedDescriptors = 0;
};

class SoakTest : public FilterTest, public ::testing::WithParamInterface<SoakCase> {
 protected:
  void TearDown() override {
    pin_.Reset();
    filter_.Reset();
    FilterTest::TearDown();
  }

  // Runs `call` on a thread of its own; false when it did not return
  // within the bound (the camera is then unplugged to free it).
  bool Bounded(const std::function<void()>& call) {
    std::packaged_task<void()> task(call);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    bool ended = done.wait_for(kHangBound) == std::future_status::ready;
    if (!ended) Sim().Unplug();
    runner.join();
    return ended;
  }

  // Builds a graph for the filter at `size`, connected to the grabber.
  bool Prepare(int size) {
    filter_ = CreateFilter();
    if (!filter_) return false;
    pin_ = OutputPin(filter_.Get());
    auto config = Query<IAMStreamConfig>(pin_.Get(), IID_IAMStreamConfig);
    if (!config) return false;
    AM_MEDIA_TYPE* type = nullptr;
    if (config->GetStreamCaps(size, &type, nullptr) != S_OK) return false;
    HRESULT hr = config->SetFormat(type);
    FreeTaskType(type);
    if (hr != S_OK) return false;
    BuildGraph(filter_.Get());
    return !HasFatalFailure() && Connect(pin_.Get()) == S_OK;
  }

  // Drops the graph and the filter.
  void Release() {
    grabber_.Reset();
    grabberFilter_.Reset();
    control_.Reset();
    events_.Reset();
    graph_.Reset();
    pin_.Reset();
    filter_.Reset();
  }

  // Waits for the error the filter reports when its camera went away.
  bool WaitForAbort() {
    LONG_PTR result = 0;
    return WaitForEvent(EC_ERRORABORT, &result, kHangBound) &&
           static_cast<HRESULT>(result) == E_FAIL;
  }

  // One stream: run, fault at a random moment, end, replug, run again.
  void SoakOne(int size, std::mt19937& random, Tally& tally) {
    const Fault fault = GetParam().fault;
    Sim().Reset();
    Sim().SetNoise(false);
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    ++tally.streams;
    if (!Prepare(size)) {
      ++tally.failures;
      ADD_FAILURE() << "the graph could not be built at size " << size;
      Release();
      return;
    }
    log_.Clear();
    if (control_->Run() != S_OK || !log_.WaitFor(1, kHangBound)) {
      ++tally.failures;
      ADD_FAILURE() << "no frames before the fault at size " << size;
      control_->Stop();
      Release();
      return;
    }

    // The moment: after a random number of frames, and then either a random
    // number of bytes into the stream (mid-frame, mid-read) or a random
    // pause (wherever the reader happens to be).
    const size_t frames = std::uniform_int_distribution<size_t>(1, 3)(random);
    log_.WaitFor(frames, kHangBound);
    const bool byBytes = std::uniform_int_distribution<int>(0, 1)(random) == 1;
    const std::uint64_t frameBytes =
        static_cast<std::uint64_t>(Sim().OutputWidth()) * Sim().OutputHeight();
    ++tally.faults;
    if (fault == Fault::kUnplug) {
      if (byBytes) {
        Sim().UnplugAfterBytes(
            std::uniform_int_distribution<std::uint64_t>(1, 2 * frameBytes)(random));
      } else {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
        Sim().Unplug();
      }
      if (!WaitForAbort()) {
        ++tally.hangs;
        ADD_FAILURE() << "the stream did not end after the unplug (size " << size << ")";
      }
    } else {
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
      Sim().SetStalled(true);
      // Reads now stay pending; let the stream sit in its wait a moment.
      std::this_thread::sleep_for(
          std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    }
    HRESULT stopped = E_FAIL;
    if (!Bounded([&] { stopped = control_->Stop(); })) {
      ++tally.hangs;
      ADD_FAILURE() << "Stop() did not return (size " << size << ")";
    } else if (stopped != S_OK) {
      ++tally.failures;
      ADD_FAILURE() << "Stop() failed (size " << size << ")";
    }
    EXPECT_EQ(Sim().OpenHandles(), 0) << "the device handle outlived the stream";
    EXPECT_EQ(Sim().PendingReads(), 0);

    // The camera back (plugged in again, or no longer stalled): the same
    // graph streams again.
    if (fault == Fault::kUnplug) {
      Sim().Attach();
    } else {
      Sim().SetStalled(false);
    }
    log_.Clear();
    if (control_->Run() != S_OK || !log_.WaitFor(2, kHangBound)) {
      ++tally.replugFailures;
      ADD_FAILURE() << "no frames after the camera came back (size " << size << ")";
    }
    if (!Bounded([&] { control_->Stop(); })) ++tally.hangs;
    Release();
  }

  Ref<IBaseFilter> filter_;
  Ref<IPin> pin_;
};

TEST_P(SoakTest, EveryStreamEndsAfterItsFaultLeavesNothingBehindAndStreamsAgain) {
  const SoakCase& c = GetParam();
  vireo::testing::SetProcessorCountOverride(c.processors);
  const unsigned long streams = EnvironmentNumber("VIREO_SOAK_STREAMS", 3);
  const unsigned long seed = EnvironmentNumber("VIREO_SOAK_SEED", 1);
  std::mt19937 random(
      static_cast<std::mt19937::result_type>(seed + c.processors * 31 + static_cast<int>(c.fault)));

  // One stream first, so that what lives for the whole process (pools,
  // the loaded module, the camera's producer) is there before counting.
  Tally warmUp;
  SoakOne(2, random, warmUp);
  ASSERT_FALSE(HasFailure());
  // The warm-up's joined threads can still be listed while the kernel
  // finishes with them: count from when the list has stopped shrinking.
  Resources before = Resources::Now();
  for (int i = 0, unchanged = 0; i < 250 && unchanged < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Resources now = Resources::Now();
    unchanged = now.threads < before.threads ? 0 : unchanged + 1;
    if (now.threads < before.threads) before = now;
  }

  Tally tally;
  for (unsigned long i = 0; i < streams && !HasFatalFailure(); ++i) {
    SoakOne(static_cast<int>(i % 3), random, tally);
  }
  // A thread that was joined can stay listed for a moment while the kernel
  // finishes with it: give the count a bounded while to come back.
  Resources after = Resources::Now();
  for (int i = 0; i < 500 && after.threads > before.threads; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = Resources::Now();
  }
  tally.leakedHandles = static_cast<long>(after.handles) - static_cast<long>(before.handles);
  tally.leakedThreads = static_cast<long>(after.threads) - static_cast<long>(before.threads);
  tally.leakedDescriptors =
      static_cast<long>(after.descriptors) - static_cast<long>(before.descriptors);

  std::printf(
      "[ soak     ] %s: %d streams, %d faults, seed %lu: %d hangs, "
      "%d failed calls, %d replug failures, leaked %ld handles, %ld threads, %ld descriptors\n",
      c.name, tally.streams, tally.faults, seed, tally.hangs, tally.failures, tally.replugFailures,
      tally.leakedHandles, tally.leakedThreads, tally.leakedDescriptors);
  EXPECT_EQ(tally.streams, static_cast<int>(streams));
  EXPECT_EQ(tally.faults, static_cast<int>(streams));
  EXPECT_EQ(tally.failures, 0);
  EXPECT_EQ(tally.hangs, 0);
  EXPECT_EQ(tally.replugFailures, 0);
  EXPECT_EQ(tally.leakedHandles, 0);
  EXPECT_EQ(tally.leakedThreads, 0);
  EXPECT_EQ(tally.leakedDescriptors, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, SoakTest,
                         ::testing::Values(SoakCase{"AllProcessorsUnplug", 0, Fault::kUnplug},
                                           SoakCase{"AllProcessorsStall", 0, Fault::kStall},
                                           SoakCase{"OneProcessorUnplug", 1, Fault::kUnplug},
                                           SoakCase{"OneProcessorStall", 1, Fault::kStall}),
                         [](const ::testing::TestParamInfo<SoakCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vireo::dshow_test
