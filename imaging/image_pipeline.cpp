/*
 * Runs each camera frame from raw mosaic to blue-green-red output. The pipeline owns the tone and
 * gain tables, the exposure state and the defect list, and hands them to FrameEngine through a
 * FrameJob. ProcessFrame first corrects defects in the raw frame, then optionally runs a
 * whole-frame measuring pass for one-push white balance. Under the settings lock it picks the
 * colour step and its tables, then runs the bands. After the lock is released it feeds the
 * brightness-window sums to the exposure law. When a raw-to-RGB function is set, the whole frame
 * goes to ReferenceProcessFrame instead.
 */
#include "imaging/image_pipeline.h"

#include <cstring>

#include "imaging/frame_engine.h"

using vireo::imaging::ColourStep;
using vireo::imaging::FrameEngine;
using vireo::imaging::FrameJob;
using vireo::imaging::kBlue;
using vireo::imaging::kGreen;
using vireo::imaging::kOffset;
using vireo::imaging::kRed;

ImagePipeline::ImagePipeline(CameraSettings& settings, SettingsLock& lock, ExposureSink& sink,
                             BYTE aeAverageStart, const ImagePipelineOptions& options)
    : settings_(settings),
      lock_(lock),
      sink_(sink),
      kernel_(vireo::imaging::ChoosePixelKernel(options.allowSimd, options.kernel)),
      engine_(std::make_unique<FrameEngine>(options.threadCount, kernel_)) {
  // Seeds the running average that the first control-law step blends with.
  exposure_.AEAverage = aeAverageStart;
  ::BuildToneTable(settings_.Gamma, settings_.Contrast, &tone_);
  ::BuildGainTables(settings_.r, settings_.g, settings_.b, &gains_);
}

ImagePipeline::~ImagePipeline() = default;

unsigned ImagePipeline::ThreadCount() const {
  return engine_->ThreadCount();
}

void ImagePipeline::BuildToneTable() {
  ::BuildToneTable(settings_.Gamma, settings_.Contrast, &tone_);
  // Bumping the version makes the next kGains frame recompose its gain-then-tone tables.
  ++tablesVersion_;
}

void ImagePipeline::BuildGainTables() {
  ::BuildGainTables(settings_.r, settings_.g, settings_.b, &gains_);
  ++tablesVersion_;
}

BOOL ImagePipeline::LoadDefectList(DefectWordReader& reader, int s) {
  return ::LoadDefectList(reader, s, &defects_);
}

void ImagePipeline::UpdateExposureTiming(ResolutionMode size) {
  ::UpdateExposureTiming(settings_, size, &exposure_);
}

void ImagePipeline::ProcessFrameReference(BYTE* raw, BYTE* out, int W, int H) {
  const PipelineState state{settings_, lock_, sink_, tone_, gains_, exposure_, defects_};
  ReferenceProcessFrame(state, raw, out, W, H);
}

void ImagePipeline::ProcessFrame(BYTE* raw, BYTE* out, int W, int H) {
  // Null buffers or an empty frame leave out untouched and skip the exposure law.
  if (raw == nullptr || out == nullptr || W <= 0 || H <= 0) return;
  // A raw-to-RGB step of its own cannot be fused with the colour steps.
  if (const RawToRgbFunction rawToRgb = rawToRgb_.load(std::memory_order_relaxed)) {
    const PipelineState state{settings_, lock_, sink_, tone_, gains_, exposure_, defects_};
    ReferenceProcessFrame(state, raw, out, W, H, rawToRgb);
    return;
  }
  // The per-frame flags, each read once: a change applies from the next frame.
  const bool mono = settings_.WhiteBlack.Load() != 0;
  const bool enhance = settings_.EnableSaturation.Load() != 0;
  const bool autoExposure = settings_.AutoExposure.Load() != 0;
  const bool whiteBalance = settings_.bAutoWB.Load() != 0;

  // Defects are corrected in the caller's raw buffer itself, before any band reads it.
  if (defects_.count != 0) CorrectDefectPixels(raw, W, H, defects_);

  FrameEngine& engine = *engine_;
  FrameJob& job = engine.job;
  // Resetting the job each frame leaves the brightness-window fields at their FrameJob defaults
  // when auto exposure is off.
  job = FrameJob{};
  job.raw = raw;
  job.out = out;
  job.width = W;
  job.height = H;
  job.reverseRows = settings_.VFlip.Load() == 0;
  job.mirror = settings_.HFlip.Load() != 0;
  if (autoExposure) {
    const MeasureWindow window = LumaWindow(W, H);
    job.lumaRowBegin = window.rowBegin;
    job.lumaRowEnd = window.rowEnd;
    job.lumaColumnBegin = window.columnBegin;
    job.lumaColumnEnd = window.columnEnd;
  }

  // One-push white balance measures the whole demosaiced frame before any
  // gain, and its gains apply to this very frame: a measuring pass first.
  ChannelSums frameSums;
  // With white balance on, the engine runs twice this frame: once here to measure, once below to
  // produce output.
  if (whiteBalance) {
    job.step = ColourStep::kMeasure;
    engine.Run();
    frameSums = engine.TotalSums(false);
  }

  {
    SettingsLockHolder hold(lock_);
    if (whiteBalance) {
      BYTE r, g, b;
      if (WhiteBalanceFromSums(frameSums, &r, &g, &b)) {
        settings_.r = r;
        settings_.g = g;
        settings_.b = b;
      }
      // The request is cleared even when the frame is too dark to measure, so each push measures
      // once.
      settings_.bAutoWB = 0;
      BuildGainTables();
    }
    if (mono) {
      job.step = ColourStep::kMono;
      job.tone = tone_.value;
    } else if (enhance) {
      job.step = ColourStep::kMatrix;
      job.channelTable[0] = gains_.blue;
      job.channelTable[1] = gains_.green;
      job.channelTable[2] = gains_.red;
      job.tone = tone_.value;
      // The matrix follows the saturation alone; formed again when it changes.
      const int saturation = settings_.Saturation;
      // matrixSaturation starts at -1, so the first enhanced frame always forms the matrix.
      if (saturation != engine.matrixSaturation) {
        const ColorMatrix c = ColorEnhancementMatrix(kColorMatrix, static_cast<BYTE>(saturation));
        const int outputs[3] = {kBlue, kGreen, kRed};
        engine.matrixFits16 = true;
        for (int o = 0; o < 3; ++o) {
          // Each output row, in blue, green, red order, takes the red, green and blue
          // coefficients, then the offset. matrixFits16 ends false if any of the twelve values
          // leaves the signed 16-bit range.
          engine.matrix[o][0] = c.m[kRed][outputs[o]];
          engine.matrix[o][1] = c.m[kGreen][outputs[o]];
          engine.matrix[o][2] = c.m[kBlue][outputs[o]];
          engine.matrix[o][3] = c.m[kOffset][outputs[o]];
          for (int t = 0; t < 4; ++t) {
            if (engine.matrix[o][t] < -32768 || engine.matrix[o][t] > 32767) {
              engine.matrixFits16 = false;
            }
          }
        }
        engine.matrixSaturation = saturation;
      }
      std::memcpy(job.matrix, engine.matrix, sizeof job.matrix);
      job.matrixFits16 = engine.matrixFits16;
    } else {
      // Gains then tone, one table per channel.
      job.step = ColourStep::kGains;
      // Each composed entry is the tone of the gain: composed[0][i] = tone_.value[gains_.blue[i]].
      if (!engine.composedValid || engine.composedVersion != tablesVersion_) {
        for (int i = 0; i < 256; ++i) {
          engine.composed[0][i] = tone_.value[gains_.blue[i]];
          engine.composed[1][i] = tone_.value[gains_.green[i]];
          engine.composed[2][i] = tone_.value[gains_.red[i]];
        }
        engine.composedVersion = tablesVersion_;
        engine.composedValid = true;
      }
      for (int c = 0; c < 3; ++c) job.channelTable[c] = engine.composed[c];
    }
    // Fills job.border with what a pixel of 0, 0, 0 finishes to under the step just chosen, so it
    // must follow the step setup.
    vireo::imaging::FinishPixel(job, 0, 0, 0, job.border);
    engine.Run();
  }

  if (autoExposure) {
    // The exposure law runs outside the lock, on the brightness-window sums from the output pass.
    RunExposureLaw(LumaFromWindowSums(engine.TotalSums(true), W, H), H, settings_, exposure_,
                   sink_);
  }
}
