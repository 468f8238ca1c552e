// The single steps of the raw-to-image chain, each written straight from its
// arithmetic and run one after the other over the whole frame. They are the
// reference the fused ImagePipeline::ProcessFrame is held to, and the steps
// that other code uses on its own (RepackForTransfer for still transfers).
//
// Images are 24-bit blue-green-red, rows of 3·W bytes with no gap.
#pragma once

#include <windows.h>

#include "camera/camera_settings.h"
#include "imaging/defect_list.h"
#include "imaging/exposure.h"
#include "imaging/settings_lock.h"
#include "imaging/tables.h"

// Bilinear demosaic of a G R / B G mosaic into out; the outermost rows and
// columns are black.
void Demosaic(const BYTE* raw, BYTE* out, int W, int H);
// grey = (11·blue + 30·red + 59·green) / 100 in all three bytes.
void ConvertToMono(BYTE* image, int W, int H);
// Blue, green and red bytes through their gain tables.
void ApplyGainTables(BYTE* image, int W, int H, const GainTables& gains);
// Gains, then ColorEnhancementMatrix(colour, saturation), limited to 0 … 255.
void ApplyColorMatrix(BYTE* image, int W, int H, const GainTables& gains, const ColorMatrix& colour,
                      BYTE saturation);
// Every byte through the tone table, under the settings lock for the whole pass.
void ApplyToneTable(BYTE* image, int W, int H, const ToneTable& tone, SettingsLock& lock);
// Reverses the order of the rows (the middle row of an odd height stays).
void FlipRows(BYTE* image, int W, int H);
// Mirrors every row (the middle pixel of an odd width stays).
void MirrorRows(BYTE* image, int W, int H);
// Copies a finished frame for a still transfer. swap = 0: as it is. swap = 1:
// rows in reverse order and every pixel's first and third bytes exchanged.
// src and dst must not overlap; src is left unchanged.
void RepackForTransfer(const BYTE* src, BYTE* dst, int W, int H, BOOL swap);

// What one frame reads and writes besides the frame itself.
struct PipelineState {
  CameraSettings& settings;
  SettingsLock& lock;
  ExposureSink& sink;
  ToneTable& tone;
  GainTables& gains;
  ExposureState& exposure;
  const DefectList& defects;
};

// The whole per-frame chain, step by step: defect correction, demosaic,
// automatic exposure, a pending one-push white balance, mono or colour matrix
// or gains, tone, row order, mirror.
// A raw-to-RGB step: W × H raw bytes in, 3·W·H blue-green-red bytes out.
using RawToRgbFunction = void (*)(const BYTE* raw, BYTE* out, int W, int H);
// The steps one after the other, with `rawToRgb` as the demosaic step.
void ReferenceProcessFrame(const PipelineState& state, BYTE* raw, BYTE* out, int W, int H,
                           RawToRgbFunction rawToRgb = &Demosaic);
