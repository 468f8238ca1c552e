// The camera operations the settings page uses. The capture filter offers
// them through IVireo, the TWAIN source's camera object as virtual methods of
// the same names and arguments; CameraOperations<T> adapts either, so the
// page logic is written once. The page ignores every result: when a call
// fails, the page's copy keeps the value it had.
#pragma once

#include <windows.h>

namespace vireo::settingspage {

class SetupPageCamera {
 public:
  virtual ~SetupPageCamera() = default;

  virtual void GetParameterGroup(BYTE* group) = 0;
  virtual void SetParameterGroup(BYTE group) = 0;
  virtual void GetGamma(BYTE* gamma) = 0;
  virtual void SetGamma(BYTE gamma) = 0;
  virtual void GetContrast(BYTE* contrast) = 0;
  virtual void SetContrast(BYTE contrast) = 0;
  virtual void GetSaturation(BOOL* enable, BYTE* saturation) = 0;
  virtual void SetSaturation(BOOL enable, BYTE saturation) = 0;
  virtual void GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                           WORD* analogGain) = 0;
  virtual void SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime, WORD analogGain) = 0;
  virtual void GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green, BYTE* blue) = 0;
  virtual void SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green, BYTE blue) = 0;
  virtual void GetMonoMode(BOOL* mono) = 0;
  virtual void SetMonoMode(BOOL mono) = 0;
  virtual void GetVFlip(BOOL* flip) = 0;
  virtual void SetVFlip(BOOL flip) = 0;
  virtual void GetHFlip(BOOL* flip) = 0;
  virtual void SetHFlip(BOOL flip) = 0;
  virtual void GetSpeed(BYTE* speed) = 0;
  virtual void SetSpeed(BYTE speed) = 0;
  virtual void GetPowerFrequency(BOOL* fiftyHertz) = 0;
  virtual void SetPowerFrequency(BOOL fiftyHertz) = 0;
  virtual void SaveSettings() = 0;
};

// Forwards to any camera object with the operations under these names (the
// filter's IVireo, the TWAIN camera object). Does not own it; a null camera
// makes every operation do nothing.
template <typename Camera>
class CameraOperations final : public SetupPageCamera {
 public:
  explicit CameraOperations(Camera* camera = nullptr) : camera_(camera) {}
  void Bind(Camera* camera) { camera_ = camera; }
  Camera* Bound() const { return camera_; }

  void GetParameterGroup(BYTE* group) override {
    if (camera_) camera_->GetParameterGroup(group);
  }
  void SetParameterGroup(BYTE group) override {
    if (camera_) camera_->SetParameterGroup(group);
  }
  void GetGamma(BYTE* gamma) override {
    if (camera_) camera_->GetGamma(gamma);
  }
  void SetGamma(BYTE gamma) override {
    if (camera_) camera_->SetGamma(gamma);
  }
  void GetContrast(BYTE* contrast) override {
    if (camera_) camera_->GetContrast(contrast);
  }
  void SetContrast(BYTE contrast) override {
    if (camera_) camera_->SetContrast(contrast);
  }
  void GetSaturation(BOOL* enable, BYTE* saturation) override {
    if (camera_) camera_->GetSaturation(enable, saturation);
  }
  void SetSaturation(BOOL enable, BYTE saturation) override {
    if (camera_) camera_->SetSaturation(enable, saturation);
  }
  void GetExposure(BOOL* autoExposure, BYTE* target, WORD* exposureTime,
                   WORD* analogGain) override {
    if (camera_) camera_->GetExposure(autoExposure, target, exposureTime, analogGain);
  }
  void SetExposure(BOOL autoExposure, BYTE target, WORD exposureTime, WORD analogGain) override {
    if (camera_) camera_->SetExposure(autoExposure, target, exposureTime, analogGain);
  }
  void GetWhiteBalance(BOOL* autoWhiteBalance, BYTE* red, BYTE* green, BYTE* blue) override {
    if (camera_) camera_->GetWhiteBalance(autoWhiteBalance, red, green, blue);
  }
  void SetWhiteBalance(BOOL autoWhiteBalance, BYTE red, BYTE green, BYTE blue) override {
    if (camera_) camera_->SetWhiteBalance(autoWhiteBalance, red, green, blue);
  }
  void GetMonoMode(BOOL* mono) override {
    if (camera_) camera_->GetMonoMode(mono);
  }
  void SetMonoMode(BOOL mono) override {
    if (camera_) camera_->SetMonoMode(mono);
  }
  void GetVFlip(BOOL* flip) override {
    if (camera_) camera_->GetVFlip(flip);
  }
  void SetVFlip(BOOL flip) override {
    if (camera_) camera_->SetVFlip(flip);
  }
  void GetHFlip(BOOL* flip) override {
    if (camera_) camera_->GetHFlip(flip);
  }
  void SetHFlip(BOOL flip) override {
    if (camera_) camera_->SetHFlip(flip);
  }
  void GetSpeed(BYTE* speed) override {
    if (camera_) camera_->GetSpeed(speed);
  }
  void SetSpeed(BYTE speed) override {
    if (camera_) camera_->SetSpeed(speed);
  }
  void GetPowerFrequency(BOOL* fiftyHertz) override {
    if (camera_) camera_->GetPowerFrequency(fiftyHertz);
  }
  void SetPowerFrequency(BOOL fiftyHertz) override {
    if (camera_) camera_->SetPowerFrequency(fiftyHertz);
  }
  void SaveSettings() override {
    if (camera_) camera_->SaveSettings();
  }

 private:
  Camera* camera_;
};

}  // namespace vireo::settingspage
