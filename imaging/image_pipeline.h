// The image pipeline of a camera object: turns each raw Bayer frame into the
// finished 24-bit blue-green-red image, runs automatic exposure and one-push
// white balance on it, and keeps the tables and exposure state they use.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "camera/camera_settings.h"
#include "imaging/defect_list.h"
#include "imaging/exposure.h"
#include "imaging/pipeline_steps.h"
#include "imaging/settings_lock.h"
#include "imaging/tables.h"

namespace vireo::imaging {

// The row kernels, fastest last. kAuto takes the environment variable
// VIREO_SIMD ("avx512", "avx2" or "none") when it is set, else the fastest
// this processor runs.
enum class PixelKernel { kAuto, kPortable, kAvx2, kAvx512 };

// "portable", "avx2", "avx512" ("auto" for kAuto).
const char* PixelKernelName(PixelKernel kernel);
// Whether this processor runs the kernel (kAuto and kPortable: always).
bool PixelKernelAvailable(PixelKernel kernel);
// The kernel a pipeline made with these choices runs: a kernel the
// processor lacks gives way to the next slower one.
PixelKernel ChoosePixelKernel(BOOL allowSimd, PixelKernel kernel);

class FrameEngine;

}  // namespace vireo::imaging

struct ImagePipelineOptions {
  // Threads that share one frame, the calling thread included (row bands);
  // the camera object passes vireo::imaging::ProcessorCount()
  // (imaging/win32_adapters.h).
  unsigned threadCount = 1;
  // FALSE keeps to the plain C++ kernel whatever the processor has.
  BOOL allowSimd = TRUE;
  // A kernel to use instead of the fastest (tests and measurements).
  vireo::imaging::PixelKernel kernel = vireo::imaging::PixelKernel::kAuto;
};

class ImagePipeline {
 public:
  // settings, lock and sink belong to the camera object and outlive the
  // pipeline. aeAverageStart is the module's first AEAverage (100 in the
  // filter, 80 in the TWAIN source). The tables are built from settings.
  ImagePipeline(CameraSettings& settings, SettingsLock& lock, ExposureSink& sink,
                BYTE aeAverageStart, const ImagePipelineOptions& options = {});
  ~ImagePipeline();
  ImagePipeline(const ImagePipeline&) = delete;
  ImagePipeline& operator=(const ImagePipeline&) = delete;

  // One frame: raw (W × H bytes, changed by the defect correction) into out
  // (3·W·H bytes). Runs on the camera object's frame thread, one frame at a
  // time. Holds the settings lock while it stores a one-push result and
  // rebuilds the gain tables, and for the whole pixel pass (the gain, tone
  // and matrix step read the tables under it); writes gain and exposure
  // through the sink afterwards, without the lock.
  void ProcessFrame(BYTE* raw, BYTE* out, int W, int H);

  // The same frame through the single steps one after the other (the
  // reference the fast path is held to, kept for tests and measurements).
  void ProcessFrameReference(BYTE* raw, BYTE* out, int W, int H);

  // The raw-to-RGB step of ProcessFrame. Null (the default) is the built-in
  // bilinear step, fused with the colour steps on the fast path. Another
  // step (the camera library offers more) runs in the demosaic's place of
  // the single steps, one after the other. Any thread; applies from the
  // next frame.
  void SetRawToRgb(RawToRgbFunction rawToRgb) { rawToRgb_.store(rawToRgb); }
  RawToRgbFunction RawToRgb() const { return rawToRgb_.load(); }

  // Rebuild from the stored Gamma and Contrast, or r, g and b. The caller
  // holds the settings lock (setters, group load, construction).
  void BuildToneTable();
  void BuildGainTables();

  // Capture start: the defect list of size s from the camera's memory, and
  // the exposure timing of the size being captured.
  BOOL LoadDefectList(DefectWordReader& reader, int s);
  void UpdateExposureTiming(ResolutionMode size);

  ExposureState& Exposure() { return exposure_; }
  const ExposureState& Exposure() const { return exposure_; }
  DefectList& Defects() { return defects_; }
  const ToneTable& Tone() const { return tone_; }
  const GainTables& Gains() const { return gains_; }
  unsigned ThreadCount() const;
  BOOL UsesSimd() const { return kernel_ != vireo::imaging::PixelKernel::kPortable; }
  vireo::imaging::PixelKernel Kernel() const { return kernel_; }

 private:
  CameraSettings& settings_;
  SettingsLock& lock_;
  ExposureSink& sink_;
  ToneTable tone_{};
  GainTables gains_{};
  // Counts rebuilds of tone_ and gains_, so that what a frame derives from
  // them is derived again only after a change.
  unsigned tablesVersion_ = 0;
  ExposureState exposure_;
  DefectList defects_;
  std::atomic<RawToRgbFunction> rawToRgb_{nullptr};
  const vireo::imaging::PixelKernel kernel_;
  // Threads, row bands and per-frame working state (imaging/frame_engine.h).
  std::unique_ptr<vireo::imaging::FrameEngine> engine_;
};
