// The image pipeline of a camera object: turns each raw Bayer frame into the
// finished 24-bit blue-green-red image, runs automatic exposure and one-push
// white balance on it, and keeps the tables and exposure state they use.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "camera/camera_settings.h"
#include "imaging/band_pool.h"
#include "imaging/defect_list.h"
#include "imaging/exposure.h"
#include "imaging/pipeline_steps.h"
#include "imaging/row_kernels.h"
#include "imaging/settings_lock.h"
#include "imaging/tables.h"

struct ImagePipelineOptions {
  // Threads that share one frame, the calling thread included (row bands);
  // the camera object passes vireo::imaging::ProcessorCount()
  // (imaging/win32_adapters.h).
  unsigned threadCount = 1;
  // FALSE keeps to the plain C++ kernel even where AVX-512 is available.
  BOOL allowSimd = TRUE;
};

class ImagePipeline {
 public:
  // settings, lock and sink belong to the camera object and outlive the
  // pipeline. aeAverageStart is the module's first AEAverage (100 in the
  // filter, 80 in the TWAIN source). The tables are built from settings.
  ImagePipeline(CameraSettings& settings, SettingsLock& lock, ExposureSink& sink,
                BYTE aeAverageStart, const ImagePipelineOptions& options = {});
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
  unsigned ThreadCount() const { return pool_.ThreadCount(); }
  BOOL UsesSimd() const { return simd_; }

 private:
  static void RunBand(void* context, unsigned band, unsigned bands);
  void RunBands();
  ChannelSums TotalSums(bool luma) const;

  CameraSettings& settings_;
  SettingsLock& lock_;
  ExposureSink& sink_;
  ToneTable tone_{};
  GainTables gains_{};
  ExposureState exposure_;
  DefectList defects_;
  const BOOL simd_;
  std::atomic<RawToRgbFunction> rawToRgb_{nullptr};
  vireo::imaging::RowBandPool pool_;
  static constexpr unsigned kPartsPerThread = 4;
  const unsigned maxParts_;
  unsigned bands_ = 0;  // bands of the frame in progress
  // Per-frame working state, kept here so that a frame allocates nothing.
  vireo::imaging::FrameJob job_;
  BYTE composed_[3][256] = {};  // tone of gain, blue, green, red
  std::unique_ptr<vireo::imaging::BandSums[]> bandSums_;
};
