// Edge-aware demosaics of the G R / B G mosaic the camera delivers, for the
// camera library's raw-to-RGB modes beside the pipeline's bilinear one.
//
// Both estimate the green plane first, interpolating along an edge rather
// than across it, then the red and blue planes from colour differences
// against that green plane; colour differences vary slowly even where the
// brightness jumps, which is what keeps colour fringes off sharp edges.
//
// Same frame layout as Demosaic (imaging/pipeline_steps.h): raw is W × H
// bytes, rows top-down; out is 3·W·H bytes blue, green, red, rows in the same
// order. Unlike the bilinear step every pixel is filled: at the frame's rim
// the mosaic is mirrored about the outermost row and column (which keeps each
// photosite's colour). Nothing is allocated; out holds the green plane
// between the two passes. Frames smaller than 3 × 3 are left unchanged.
#pragma once

#include <windows.h>

// Green: along the direction whose green difference plus second difference
// of the photosite's own colour is smaller, with that second difference as a
// correction term (gradient-corrected); ties take the mean of both.
// Red and blue: at green photosites along their axis, at the opposite colour
// along the better diagonal, each corrected by the green plane's curvature.
void DemosaicHamiltonAdams(const BYTE* raw, BYTE* out, int W, int H);

// Green: the mean of the two neighbours along the direction in which the
// photosite's own colour changes least (its distance from the mean of the
// same-colour photosites two steps away); ties take all four neighbours.
// Red and blue: green plus the mean of the neighbouring colour differences
// (red − green, blue − green).
void DemosaicLarochePrescott(const BYTE* raw, BYTE* out, int W, int H);
