// Stand-ins for what a camera object gives the pipeline, and random frames.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <random>
#include <vector>

#include "camera/camera_settings.h"
#include "imaging/exposure.h"
#include "imaging/settings_lock.h"

namespace vireo::imaging::testing {

// The settings lock as a recursive mutex (like a critical section), which
// also tells whether the calling thread holds it.
class TestLock final : public SettingsLock {
 public:
  void Lock() override {
    mutex_.lock();
    ++depth_;
    ++acquisitions_;
  }
  void Unlock() override {
    --depth_;
    mutex_.unlock();
  }
  // Only meaningful on the thread that may hold it.
  bool HeldHere() {
    if (!mutex_.try_lock()) return false;  // held by another thread
    const bool held = depth_ > 0;
    mutex_.unlock();
    return held;
  }
  int Acquisitions() const { return acquisitions_; }

 private:
  std::recursive_mutex mutex_;
  int depth_ = 0;
  int acquisitions_ = 0;
};

// Records the sensor writes asked for, in order, without allocating.
class RecordingSink final : public ExposureSink {
 public:
  struct Write {
    char kind;  // 'G' gain, 'E' exposure
    WORD value;
    bool operator==(const Write&) const = default;
  };
  void WriteAnalogGain(WORD gainIndex) override { Add({'G', gainIndex}); }
  void WriteExposure(WORD rows) override { Add({'E', rows}); }
  int Count() const { return count_; }
  const Write& At(int k) const { return writes_[k]; }
  void Clear() { count_ = 0; }
  bool operator==(const RecordingSink& other) const {
    if (count_ != other.count_) return false;
    for (int k = 0; k < count_; ++k) {
      if (!(writes_[k] == other.writes_[k])) return false;
    }
    return true;
  }

 private:
  void Add(Write w) {
    if (count_ < kCapacity) writes_[count_] = w;
    ++count_;
  }
  static constexpr int kCapacity = 64;
  Write writes_[kCapacity] = {};
  int count_ = 0;
};

// A raw frame of random photosites in lo … hi.
inline std::vector<BYTE> RandomFrame(std::mt19937& random, int W, int H, int lo = 0, int hi = 255) {
  std::vector<BYTE> frame(static_cast<size_t>(W) * H);
  std::uniform_int_distribution<int> value(lo, hi);
  for (BYTE& b : frame) b = static_cast<BYTE>(value(random));
  return frame;
}

}  // namespace vireo::imaging::testing
