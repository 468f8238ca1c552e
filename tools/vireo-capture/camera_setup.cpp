/*
 * Applies a CameraRequest to an IVireo camera and later puts back only the settings it touched.
 * Apply snapshots every readable value into before_, switches the parameter group first, reads the
 * state again, then sends each requested setting, filling the unrequested arguments of combined
 * setters from that second reading. Restore uses the same request to choose which setters to call
 * again with the before_ values, so it relies on Apply having run first. SensorFramesPerSecond
 * works out the frame rate from the size and the clock.
 */
#include "camera_setup.h"

#include <cstdio>

namespace vireo::capture {
namespace {

// Turns a failing HRESULT into "the camera refused <what> (0x...)" with the code as eight hex
// digits; success leaves error untouched, and text longer than the 160-byte buffer is cut off.
bool Check(HRESULT hr, const char* what, std::string* error) {
  if (SUCCEEDED(hr)) return true;
  char text[160];
  std::snprintf(text, sizeof(text), "the camera refused %s (0x%08X)", what,
                static_cast<unsigned>(hr));
  *error = text;
  return false;
}

}  // namespace

// Getter results are ignored, so the snapshot holds whatever each getter leaves in the
// zero-initialised fields.
CameraState ReadCameraState(IVireo* vireo) {
  CameraState s;
  vireo->GetVideoSize(&s.size);
  vireo->GetWhiteBalance(&s.autoWhiteBalance, &s.red, &s.green, &s.blue);
  vireo->GetExposure(&s.autoExposure, &s.aeTarget, &s.exposureRows, &s.gain);
  vireo->GetSpeed(&s.speed);
  vireo->GetGamma(&s.gamma);
  vireo->GetContrast(&s.contrast);
  vireo->GetSaturation(&s.enhance, &s.saturation);
  vireo->GetMonoMode(&s.mono);
  vireo->GetVFlip(&s.vflip);
  vireo->GetHFlip(&s.hflip);
  vireo->GetPowerFrequency(&s.fiftyHertz);
  vireo->GetParameterGroup(&s.group);
  vireo->GetRowTime(&s.rowTime);
  return s;
}

bool CameraSetup::Apply(std::string* error) {
  const CameraRequest& r = request_;
  before_ = ReadCameraState(vireo_);
  // A group brings its own stored settings; the other options go on top.
  if (r.group && *r.group != before_.group) {
    if (!Check(vireo_->SetParameterGroup(static_cast<BYTE>(*r.group)), "the parameter group",
               error)) {
      return false;
    }
  }
  // Read again after the group switch so that the values filled in below are the ones the new
  // group loaded, not those from before it.
  const CameraState now = ReadCameraState(vireo_);
  // SetExposure takes all four values at once, so asking for any one of them resends the other
  // three as they are now.
  if (r.autoExposure || r.aeTarget || r.exposureRows || r.gain) {
    const BOOL autoExposure = r.autoExposure.value_or(now.autoExposure != 0) ? TRUE : FALSE;
    if (!Check(
            vireo_->SetExposure(autoExposure, static_cast<BYTE>(r.aeTarget.value_or(now.aeTarget)),
                                static_cast<WORD>(r.exposureRows.value_or(now.exposureRows)),
                                static_cast<WORD>(r.gain.value_or(now.gain))),
            "the exposure", error)) {
      return false;
    }
  }
  if (r.whiteBalance || r.whiteBalanceOnce) {
    // Without explicit gains the current ones are sent again; the first argument is TRUE only when
    // whiteBalanceOnce is set.
    const BYTE red = static_cast<BYTE>(r.whiteBalance ? (*r.whiteBalance)[0] : now.red);
    const BYTE green = static_cast<BYTE>(r.whiteBalance ? (*r.whiteBalance)[1] : now.green);
    const BYTE blue = static_cast<BYTE>(r.whiteBalance ? (*r.whiteBalance)[2] : now.blue);
    if (!Check(vireo_->SetWhiteBalance(r.whiteBalanceOnce ? TRUE : FALSE, red, green, blue),
               "the white balance", error)) {
      return false;
    }
  }
  if (r.gamma && !Check(vireo_->SetGamma(static_cast<BYTE>(*r.gamma)), "the gamma", error)) {
    return false;
  }
  if (r.contrast &&
      !Check(vireo_->SetContrast(static_cast<BYTE>(*r.contrast)), "the contrast", error)) {
    return false;
  }
  if (r.enhance || r.saturation) {
    const BOOL enhance = r.enhance.value_or(now.enhance != 0) ? TRUE : FALSE;
    if (!Check(vireo_->SetSaturation(enhance,
                                     static_cast<BYTE>(r.saturation.value_or(now.saturation))),
               "the colour enhancement", error)) {
      return false;
    }
  }
  if (r.mono && !Check(vireo_->SetMonoMode(*r.mono ? TRUE : FALSE), "mono mode", error)) {
    return false;
  }
  if (r.vflip && !Check(vireo_->SetVFlip(*r.vflip ? TRUE : FALSE), "the vertical flip", error)) {
    return false;
  }
  if (r.hflip && !Check(vireo_->SetHFlip(*r.hflip ? TRUE : FALSE), "the mirror", error)) {
    return false;
  }
  if (r.speed && !Check(vireo_->SetSpeed(static_cast<BYTE>(*r.speed)), "the speed", error)) {
    return false;
  }
  if (r.fiftyHertz && !Check(vireo_->SetPowerFrequency(*r.fiftyHertz ? TRUE : FALSE),
                             "the mains frequency", error)) {
    return false;
  }
  return true;
}

void CameraSetup::Restore(bool sizeChanged) {
  const CameraRequest& r = request_;
  const CameraState& b = before_;
  if (r.group && *r.group != b.group) {
    // Loading the earlier group again drops every change made in this run.
    vireo_->SetParameterGroup(b.group);
    vireo_->SetVideoSize(b.size);
    return;
  }
  // Outside the group case the size is put back only when the caller says it changed; setter
  // results are ignored, so one refused setting does not stop the rest.
  if (sizeChanged) vireo_->SetVideoSize(b.size);
  if (r.autoExposure || r.aeTarget || r.exposureRows || r.gain) {
    vireo_->SetExposure(b.autoExposure, b.aeTarget, b.exposureRows, b.gain);
  }
  // White balance always goes back with FALSE as the first argument, whatever it was before.
  if (r.whiteBalance || r.whiteBalanceOnce) vireo_->SetWhiteBalance(FALSE, b.red, b.green, b.blue);
  if (r.gamma) vireo_->SetGamma(b.gamma);
  if (r.contrast) vireo_->SetContrast(b.contrast);
  if (r.enhance || r.saturation) vireo_->SetSaturation(b.enhance, b.saturation);
  if (r.mono) vireo_->SetMonoMode(b.mono);
  if (r.vflip) vireo_->SetVFlip(b.vflip);
  if (r.hflip) vireo_->SetHFlip(b.hflip);
  if (r.speed) vireo_->SetSpeed(b.speed);
  if (r.fiftyHertz) vireo_->SetPowerFrequency(b.fiftyHertz);
}

double SensorFramesPerSecond(int width, int height, bool highSpeed) {
  // Row lengths in pixel clocks of the filter's time stamps; a frame takes
  // its rows plus 25 of blanking.
  int rowLength = 0;
  // Widths 2048 and 1024 share one row length and 640 has another; any other width returns 0.
  // Example: 640×480 at normal speed gives 24e6 / (2176 × 505) ≈ 21.8 frames per second.
  if (width == 2048 || width == 1024) {
    rowLength = highSpeed ? 2560 : 2304;
  } else if (width == 640) {
    rowLength = highSpeed ? 2432 : 2176;
  } else {
    return 0;
  }
  const double clockHz = highSpeed ? 48e6 : 24e6;
  return clockHz / (static_cast<double>(rowLength) * (height + 25));
}

}  // namespace vireo::capture
