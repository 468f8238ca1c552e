// The record of every user-adjustable camera parameter (one parameter group),
// and the three output sizes of the sensor.
#pragma once

#include <windows.h>

#include <atomic>

// Video size index, the same in the registry, the interfaces, the dialogs and
// the media types. Stored values outside 0 … 2 are possible (see the look-ups).
typedef INT ResolutionMode;
enum : INT {
  kResolution2048x1536 = 0,
  kResolution1024x768 = 1,
  kResolution640x480 = 2,
};
constexpr int kResolutionModeCount = 3;

// Width and height of a size index; 0 × 0 outside 0 … 2.
constexpr INT ResolutionWidth(ResolutionMode mode) {
  return mode == 0 ? 2048 : mode == 1 ? 1024 : mode == 2 ? 640 : 0;
}
constexpr INT ResolutionHeight(ResolutionMode mode) {
  return mode == 0 ? 1536 : mode == 1 ? 768 : mode == 2 ? 480 : 0;
}
// Bytes of one raw frame (one byte per photosite); 0 outside 0 … 2.
constexpr DWORD RawFrameBytes(ResolutionMode mode) {
  return static_cast<DWORD>(ResolutionWidth(mode)) * static_cast<DWORD>(ResolutionHeight(mode));
}

namespace vireo::camera {

// One value that several threads read and write without a lock: the frame
// thread reads per-frame flags once per frame while a user-interface thread
// changes them, and automatic exposure writes exposure and gain while the
// getters read them. Each access is a single relaxed atomic load or store,
// as cheap as a plain one, and the record stays copyable.
template <typename T>
class SharedValue {
 public:
  constexpr SharedValue(T value = T{}) noexcept : value_(value) {}
  SharedValue(const SharedValue& other) noexcept : value_(other.Load()) {}
  SharedValue& operator=(const SharedValue& other) noexcept {
    Store(other.Load());
    return *this;
  }
  SharedValue& operator=(T value) noexcept {
    Store(value);
    return *this;
  }
  operator T() const noexcept { return Load(); }
  T Load() const noexcept { return value_.load(std::memory_order_relaxed); }
  void Store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

 private:
  std::atomic<T> value_;
};

}  // namespace vireo::camera

// Fields carry the names of the registry values that store them and are
// listed in the order a group is saved. The defaults are those of a camera
// object with nothing stored.
struct CameraSettings {
  vireo::camera::SharedValue<ResolutionMode> eVireoSize{kResolution1024x768};
  vireo::camera::SharedValue<BOOL> bAutoWB{0};  // one-push white-balance request
  vireo::camera::SharedValue<BYTE> r{105};      // white-balance gains, 64 = × 1.0
  vireo::camera::SharedValue<BYTE> g{64};
  vireo::camera::SharedValue<BYTE> b{122};
  vireo::camera::SharedValue<BOOL> AutoExposure{1};
  vireo::camera::SharedValue<BYTE> AETarget{100};
  vireo::camera::SharedValue<WORD> ExposureTime{300};  // sensor rows
  vireo::camera::SharedValue<WORD> AnalogGain{20};     // gain index, see WriteGain
  vireo::camera::SharedValue<BYTE> Gamma{100};         // gamma × 100
  vireo::camera::SharedValue<BYTE> Contrast{30};
  vireo::camera::SharedValue<BOOL> EnableSaturation{1};
  vireo::camera::SharedValue<BYTE> Saturation{100};
  vireo::camera::SharedValue<BOOL> WhiteBlack{0};  // mono mode
  vireo::camera::SharedValue<BOOL> VFlip{1};       // 0: rows reversed (bottom-up bitmap)
  vireo::camera::SharedValue<BOOL> HFlip{1};       // 1: mirrored
  vireo::camera::SharedValue<BYTE> Speed{0};       // 0: 24 MHz pixel clock, 1: 48 MHz
  vireo::camera::SharedValue<BOOL> HZ{1};          // mains: 1 = 50 Hz, 0 = 60 Hz

  // Stored apart from the group's values.
  vireo::camera::SharedValue<BYTE> ParaTeam{0};  // active group: 0 = A … 3 = D
  vireo::camera::SharedValue<BOOL> RgbBgrSwap{
      1};  // still-transfer channel order (TWAIN module only)
};

// The ranges and registry names of the fields: camera/settings_fields.h.
