#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "imaging/image_pipeline.h"
#include "imaging/pipeline_steps.h"
#include "imaging/win32_adapters.h"
#include "tests/imaging/pipeline_comparison.h"

namespace {

using namespace vireo::imaging::testing;

// Row bands on pools of threads give the bytes and side effects of the
// reference, with band counts that do and do not divide the height: every
// kernel on one pool, the fastest on every pool. (Every flag combination on
// one thread and every kernel is in the single-thread suite.)
TEST(BandEquivalenceTest, BandsMatchReference) {
  for (ResolutionMode size : {0, 1, 2}) {
    const int W = ResolutionWidth(size);
    const int H = ResolutionHeight(size);
    for (int flags = 0; flags < 64; flags += size == 0 ? 13 : size == 1 ? 5 : 1) {
      SCOPED_TRACE("size " + std::to_string(size) + " flags " + std::to_string(flags));
      std::mt19937 random(static_cast<unsigned>(5000 + 1000 * size + flags));
      const CameraSettings settings = RandomSettings(random, flags, size);
      const std::vector<BYTE> raw =
          RandomFrame(random, W, H, 0, std::uniform_int_distribution<int>(10, 255)(random));
      const DefectList defects = RandomDefects(random, W, H);
      Camera reference(settings, 80, {});
      reference.pipeline.UpdateExposureTiming(size);
      reference.pipeline.Defects() = defects;
      std::vector<BYTE> rawA = raw;
      std::vector<BYTE> outA(3 * raw.size(), 0xEE);
      reference.pipeline.ProcessFrameReference(rawA.data(), outA.data(), W, H);
      for (unsigned threads : {2u, 5u, 8u}) {
        for (vireo::imaging::PixelKernel kernel : AvailableKernels()) {
          // Every kernel on one pool; the fastest on every pool.
          if (threads != 5 && kernel != AvailableKernels().back()) continue;
          SCOPED_TRACE("threads " + std::to_string(threads) + " " +
                       vireo::imaging::PixelKernelName(kernel));
          Camera banded(settings, 80, KernelOptions(kernel, threads));
          banded.pipeline.UpdateExposureTiming(size);
          banded.pipeline.Defects() = defects;
          std::vector<BYTE> rawB = raw;
          std::vector<BYTE> outB(3 * raw.size(), 0x11);
          banded.pipeline.ProcessFrame(rawB.data(), outB.data(), W, H);
          ASSERT_EQ(banded.pipeline.ThreadCount(), threads);
          ASSERT_TRUE(outA == outB) << FirstDifference(outB, outA, W);
          ExpectSameSideEffects(banded, reference);
        }
      }
    }
  }
}

// The camera object's critical section as the settings lock.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&section_); }
  ~CriticalSection() { DeleteCriticalSection(&section_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  CRITICAL_SECTION* get() { return &section_; }

 private:
  CRITICAL_SECTION section_;
};

// While frames flow, a user-interface thread switches the tone curve under
// the settings lock. The tone step holds the lock for the whole frame, so
// every frame is made entirely with one curve or the other.
TEST(ImagePipelineThreadedTest, ToneRebuildNeverTearsAFrame) {
  const int W = 640, H = 480;
  CameraSettings settings;
  settings.AutoExposure = 1;
  settings.Gamma = 60;
  settings.Contrast = 0;
  CriticalSection section;
  CriticalSectionLock lock(section.get());
  RecordingSink sink;
  ImagePipeline pipeline(settings, lock, sink, 100, {vireo::imaging::ProcessorCount(), TRUE});
  pipeline.UpdateExposureTiming(2);
  std::mt19937 random(21);
  const std::vector<BYTE> raw = RandomFrame(random, W, H);

  // The two possible results.
  std::vector<BYTE> withGamma[2];
  for (int k = 0; k < 2; ++k) {
    CameraSettings s = settings;
    s.AutoExposure = 0;
    s.Gamma = k == 0 ? 60 : 180;
    Camera one(s, 100, {});
    std::vector<BYTE> r = raw;
    withGamma[k].resize(3 * raw.size());
    one.pipeline.ProcessFrameReference(r.data(), withGamma[k].data(), W, H);
  }
  ASSERT_NE(withGamma[0], withGamma[1]);

  std::atomic<bool> stop{false};
  std::atomic<int> switches{0};
  std::thread ui([&] {
    while (!stop.load()) {
      SettingsLockHolder hold(lock);
      settings.Gamma = settings.Gamma == 60 ? 180 : 60;
      pipeline.BuildToneTable();
      switches.fetch_add(1);
    }
  });
  std::vector<BYTE> out(3 * raw.size());
  for (int frame = 0; frame < 30 || switches.load() < 3; ++frame) {
    std::vector<BYTE> r = raw;
    pipeline.ProcessFrame(r.data(), out.data(), W, H);
    const bool whole = out == withGamma[0] || out == withGamma[1];
    EXPECT_TRUE(whole) << "frame " << frame << " mixes two curves";
    if (!whole) break;
    // The user-interface thread reads what the frame thread writes.
    SettingsLockHolder hold(lock);
    EXPECT_GE(settings.ExposureTime, 1);
  }
  stop = true;
  ui.join();
}

// The same for the white-balance gains when the pipeline runs a chosen
// raw-to-RGB step (the camera library's demosaic modes take the single steps):
// a user-interface thread changes the red gain under the settings lock, and
// every frame is made entirely with the old gains or the new, on the gain
// table path and on the colour-matrix path.
TEST(ImagePipelineThreadedTest, GainRebuildNeverTearsAFrameWithAChosenRawToRgbStep) {
  const int W = 640, H = 480;
  for (BOOL enhance : {FALSE, TRUE}) {
    SCOPED_TRACE(enhance ? "colour matrix" : "gain tables");
    CameraSettings settings;
    settings.AutoExposure = 0;
    settings.EnableSaturation = enhance;
    settings.r = 60;
    CriticalSection section;
    CriticalSectionLock lock(section.get());
    RecordingSink sink;
    ImagePipeline pipeline(settings, lock, sink, 100, {1, TRUE});
    pipeline.UpdateExposureTiming(2);
    pipeline.SetRawToRgb(&Demosaic);
    std::mt19937 random(31);
    const std::vector<BYTE> raw = RandomFrame(random, W, H);

    std::vector<BYTE> withRed[2];
    for (int k = 0; k < 2; ++k) {
      CameraSettings s = settings;
      s.r = k == 0 ? 60 : 160;
      Camera one(s, 100, {});
      std::vector<BYTE> r = raw;
      withRed[k].resize(3 * raw.size());
      one.pipeline.ProcessFrameReference(r.data(), withRed[k].data(), W, H);
    }
    ASSERT_NE(withRed[0], withRed[1]);

    std::atomic<bool> stop{false};
    std::atomic<int> switches{0};
    std::thread ui([&] {
      while (!stop.load()) {
        SettingsLockHolder hold(lock);
        settings.r = settings.r == 60 ? 160 : 60;
        pipeline.BuildGainTables();
        switches.fetch_add(1);
      }
    });
    std::vector<BYTE> out(3 * raw.size());
    for (int frame = 0; frame < 30 || switches.load() < 3; ++frame) {
      std::vector<BYTE> r = raw;
      pipeline.ProcessFrame(r.data(), out.data(), W, H);
      const bool whole = out == withRed[0] || out == withRed[1];
      EXPECT_TRUE(whole) << "frame " << frame << " mixes two sets of gains";
      if (!whole) break;
    }
    stop = true;
    ui.join();
  }
}

// The one-push hand-shake: a user-interface thread sets the request and polls
// until the frame thread has measured and cleared it, then reads the gains.
TEST(ImagePipelineThreadedTest, OnePushHandShake) {
  const int W = 256, H = 64;
  CameraSettings settings;
  settings.AutoExposure = 0;
  Camera camera(settings, 100, {3, TRUE});
  std::vector<BYTE> raw(static_cast<size_t>(W) * H, 77);
  std::vector<BYTE> out(3 * raw.size());
  std::atomic<bool> stop{false};
  std::thread frames([&] {
    while (!stop.load()) {
      std::vector<BYTE> r = raw;
      camera.pipeline.ProcessFrame(r.data(), out.data(), W, H);
    }
  });
  for (int request = 0; request < 5; ++request) {
    {
      SettingsLockHolder hold(camera.lock);
      camera.settings.r = 1;
      camera.settings.b = 1;
      camera.pipeline.BuildGainTables();
      camera.settings.bAutoWB = 1;
    }
    while (camera.settings.bAutoWB != 0) std::this_thread::yield();
    SettingsLockHolder hold(camera.lock);
    EXPECT_EQ(camera.settings.r, 64);
    EXPECT_EQ(camera.settings.b, 64);
    EXPECT_EQ(camera.pipeline.Gains().red[10], 10);
  }
  stop = true;
  frames.join();
}

}  // namespace
