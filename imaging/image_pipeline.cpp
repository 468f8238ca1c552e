#include "imaging/image_pipeline.h"

#include <cstring>

using vireo::imaging::BandSums;
using vireo::imaging::ColourStep;
using vireo::imaging::FrameJob;

ImagePipeline::ImagePipeline(CameraSettings& settings, SettingsLock& lock, ExposureSink& sink,
                             BYTE aeAverageStart, const ImagePipelineOptions& options)
    : settings_(settings),
      lock_(lock),
      sink_(sink),
      simd_(options.allowSimd && vireo::imaging::Avx512KernelAvailable()),
      pool_(options.threadCount),
      maxParts_(pool_.ThreadCount() == 1 ? 1 : kPartsPerThread * pool_.ThreadCount()),
      bandSums_(new BandSums[maxParts_]) {
  exposure_.AEAverage = aeAverageStart;
  ::BuildToneTable(settings_.Gamma, settings_.Contrast, &tone_);
  ::BuildGainTables(settings_.r, settings_.g, settings_.b, &gains_);
}

void ImagePipeline::BuildToneTable() {
  ::BuildToneTable(settings_.Gamma, settings_.Contrast, &tone_);
}

void ImagePipeline::BuildGainTables() {
  ::BuildGainTables(settings_.r, settings_.g, settings_.b, &gains_);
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

void ImagePipeline::RunBand(void* context, unsigned band, unsigned bands) {
  ImagePipeline& self = *static_cast<ImagePipeline*>(context);
  const FrameJob& job = self.job_;
  const int rowBegin = static_cast<int>(static_cast<long long>(job.height) * band / bands);
  const int rowEnd = static_cast<int>(static_cast<long long>(job.height) * (band + 1) / bands);
  if (rowBegin >= rowEnd) return;
  BandSums* sums = &self.bandSums_[band];
  if (self.simd_) {
    vireo::imaging::ProcessRowsAvx512(job, rowBegin, rowEnd, sums);
  } else {
    vireo::imaging::ProcessRowsPortable(job, rowBegin, rowEnd, sums);
  }
}

void ImagePipeline::RunBands() {
  // Several bands per thread, so that a thread that starts late takes fewer.
  const unsigned rows = static_cast<unsigned>(job_.height);
  bands_ = rows < maxParts_ ? rows : maxParts_;
  for (unsigned band = 0; band < bands_; ++band) bandSums_[band] = BandSums{};
  pool_.Run(&ImagePipeline::RunBand, this, bands_);
}

ChannelSums ImagePipeline::TotalSums(bool luma) const {
  uint64_t total[3] = {0, 0, 0};
  for (unsigned band = 0; band < bands_; ++band) {
    for (int c = 0; c < 3; ++c)
      total[c] += luma ? bandSums_[band].luma[c] : bandSums_[band].frame[c];
  }
  // The sums are 32-bit unsigned, as the measurements define them.
  ChannelSums sums;
  sums.blue = static_cast<DWORD>(total[0]);
  sums.green = static_cast<DWORD>(total[1]);
  sums.red = static_cast<DWORD>(total[2]);
  return sums;
}

void ImagePipeline::ProcessFrame(BYTE* raw, BYTE* out, int W, int H) {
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

  if (defects_.count != 0) CorrectDefectPixels(raw, W, H, defects_);

  FrameJob& job = job_;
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
  if (whiteBalance) {
    job.step = ColourStep::kMeasure;
    RunBands();
    frameSums = TotalSums(false);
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
      settings_.bAutoWB = 0;
      ::BuildGainTables(settings_.r, settings_.g, settings_.b, &gains_);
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
      const ColorMatrix c = ColorEnhancementMatrix(kColorMatrix, settings_.Saturation);
      const int outputs[3] = {kBlue, kGreen, kRed};
      for (int o = 0; o < 3; ++o) {
        job.matrix[o][0] = c.m[kRed][outputs[o]];
        job.matrix[o][1] = c.m[kGreen][outputs[o]];
        job.matrix[o][2] = c.m[kBlue][outputs[o]];
        job.matrix[o][3] = c.m[kOffset][outputs[o]];
      }
      job.matrixFits16 = true;
      for (int o = 0; o < 3; ++o) {
        for (int t = 0; t < 4; ++t) {
          if (job.matrix[o][t] < -32768 || job.matrix[o][t] > 32767) job.matrixFits16 = false;
        }
      }
    } else {
      // Gains then tone, one table per channel.
      job.step = ColourStep::kGains;
      for (int i = 0; i < 256; ++i) {
        composed_[0][i] = tone_.value[gains_.blue[i]];
        composed_[1][i] = tone_.value[gains_.green[i]];
        composed_[2][i] = tone_.value[gains_.red[i]];
      }
      for (int c = 0; c < 3; ++c) job.channelTable[c] = composed_[c];
    }
    vireo::imaging::FinishPixel(job, 0, 0, 0, job.border);
    RunBands();
  }

  if (autoExposure) {
    RunExposureLaw(LumaFromWindowSums(TotalSums(true), W, H), H, settings_, exposure_, sink_);
  }
}
