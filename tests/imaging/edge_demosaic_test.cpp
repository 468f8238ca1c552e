// The edge-aware demosaics against the pipeline's bilinear one on synthetic
// charts whose true colours are known: each chart is sampled into the
// camera's G R / B G mosaic, demosaiced, and compared with the truth.
#include "imaging/edge_demosaic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "imaging/pipeline_steps.h"

namespace {

struct Rgb {
  int r, g, b;
};
using Chart = std::function<Rgb(int i, int j)>;
using DemosaicFn = void (*)(const BYTE*, BYTE*, int, int);

constexpr int kSize = 96;

// True colours as a blue-green-red image, and their mosaic.
struct Scene {
  std::vector<BYTE> truth;
  std::vector<BYTE> raw;
};

Scene Render(const Chart& chart, int W = kSize, int H = kSize) {
  Scene s{std::vector<BYTE>(3 * W * H), std::vector<BYTE>(W * H)};
  for (int i = 0; i < H; ++i) {
    for (int j = 0; j < W; ++j) {
      const Rgb c = chart(i, j);
      BYTE* p = &s.truth[3 * (i * W + j)];
      p[0] = static_cast<BYTE>(c.b);
      p[1] = static_cast<BYTE>(c.g);
      p[2] = static_cast<BYTE>(c.r);
      const bool green = (i + j) % 2 == 0;
      s.raw[i * W + j] = static_cast<BYTE>(green ? c.g : i % 2 == 0 ? c.r : c.b);
    }
  }
  return s;
}

// Sharp neutral edges in every direction (bars, a disc, a diagonal) over a
// smooth grey ramp, and two saturated patches with sharp borders.
Rgb EdgeChart(int i, int j) {
  auto grey = [](int v) { return Rgb{v, v, v}; };
  if (i < 24 && j < 48) return grey((j / 3) % 2 ? 230 : 25);  // vertical bars
  if (i < 24) return grey((i / 3) % 2 ? 220 : 30);            // horizontal bars
  if (i < 48 && j < 48) {                                     // disc on dark
    const int di = i - 36, dj = j - 24;
    return grey(di * di + dj * dj < 100 ? 235 : 20);
  }
  if (i < 48) return grey(i - 24 > j - 48 ? 210 : 40);               // diagonal edge
  if (i >= 60 && i < 80 && j >= 10 && j < 40) return {200, 40, 30};  // red patch
  if (i >= 60 && i < 80 && j >= 56 && j < 86) return {30, 60, 210};  // blue patch
  return grey(60 + j);                                               // smooth ramp
}

struct Errors {
  double chroma;  // mean |Δ(R−G)| + |Δ(B−G)|: colour fringing
  double total;   // mean |ΔR| + |ΔG| + |ΔB|
  int maxChroma;
};

// Over the interior (the bilinear step leaves the outermost ring black).
Errors Measure(const std::vector<BYTE>& truth, const std::vector<BYTE>& out, int W = kSize,
               int H = kSize, int border = 2) {
  double chroma = 0, total = 0;
  int maxChroma = 0, n = 0;
  for (int i = border; i < H - border; ++i) {
    for (int j = border; j < W - border; ++j) {
      const BYTE* t = &truth[3 * (i * W + j)];
      const BYTE* o = &out[3 * (i * W + j)];
      const int dr = (o[2] - o[1]) - (t[2] - t[1]);
      const int db = (o[0] - o[1]) - (t[0] - t[1]);
      const int c = std::abs(dr) + std::abs(db);
      chroma += c;
      maxChroma = std::max(maxChroma, c);
      total += std::abs(o[0] - t[0]) + std::abs(o[1] - t[1]) + std::abs(o[2] - t[2]);
      ++n;
    }
  }
  return {chroma / n, total / n, maxChroma};
}

Errors Evaluate(DemosaicFn fn, const Scene& scene, int W = kSize, int H = kSize) {
  std::vector<BYTE> out(3 * W * H, 0);
  fn(scene.raw.data(), out.data(), W, H);
  return Measure(scene.truth, out, W, H);
}

struct Mode {
  const char* name;
  DemosaicFn fn;
};
const Mode kEdgeAware[] = {
    {"Hamilton-Adams", &DemosaicHamiltonAdams},
    {"Laroche-Prescott", &DemosaicLarochePrescott},
};

TEST(EdgeDemosaicTest, FringesLessThanBilinearOnEdgeChart) {
  const Scene scene = Render(EdgeChart);
  const Errors bilinear = Evaluate(&Demosaic, scene);
  for (const Mode& mode : kEdgeAware) {
    SCOPED_TRACE(mode.name);
    const Errors e = Evaluate(mode.fn, scene);
    std::printf("%-17s chroma %.2f (bilinear %.2f), total %.2f (bilinear %.2f)\n", mode.name,
                e.chroma, bilinear.chroma, e.total, bilinear.total);
    EXPECT_LT(e.chroma, 0.5 * bilinear.chroma);
    EXPECT_LT(e.total, 0.7 * bilinear.total);
  }
}

TEST(EdgeDemosaicTest, NeutralAxisEdgesStayNeutral) {
  // Bars between two greys along the columns, and along the rows: the
  // direction test must interpolate along every edge, so no colour appears
  // at all; the bilinear step mixes across them and fringes. The bars fit
  // the frame whole (a bar one photosite wide at the rim is a line, not an
  // edge, and the mirrored rim hides it from a second-difference test).
  const Chart charts[] = {
      [](int, int j) {
        const int v = (j / 6) % 2 ? 200 : 50;
        return Rgb{v, v, v};
      },
      [](int i, int) {
        const int v = (i / 8) % 2 ? 180 : 40;
        return Rgb{v, v, v};
      },
  };
  for (const Chart& chart : charts) {
    const Scene scene = Render(chart);
    EXPECT_GT(Evaluate(&Demosaic, scene).maxChroma, 50);
    for (const Mode& mode : kEdgeAware) {
      SCOPED_TRACE(mode.name);
      EXPECT_EQ(Evaluate(mode.fn, scene).maxChroma, 0);
    }
  }
}

TEST(EdgeDemosaicTest, FlatColoursAreExactEverywhereIncludingTheRim) {
  const Rgb colours[] = {{0, 0, 0}, {255, 255, 255}, {200, 40, 30}, {30, 60, 210}, {7, 128, 250}};
  for (const Rgb& colour : colours) {
    for (const Mode& mode : kEdgeAware) {
      SCOPED_TRACE(testing::Message()
                   << mode.name << " " << colour.r << "," << colour.g << "," << colour.b);
      const Scene scene = Render([&](int, int) { return colour; }, 10, 7);
      std::vector<BYTE> out(3 * 10 * 7, 0x5A);
      mode.fn(scene.raw.data(), out.data(), 10, 7);
      EXPECT_EQ(out, scene.truth);
    }
  }
}

TEST(EdgeDemosaicTest, DirectionFollowsTheEdgeNotTheFrameAxis) {
  // A saturated colour edge along the columns and along the rows: the two
  // mosaics differ only by orientation, and both modes keep the fringe as low
  // in one as in the other (a method that always picked one axis would not).
  const Chart vertical = [](int, int j) { return j < 41 ? Rgb{210, 50, 40} : Rgb{40, 90, 200}; };
  const Chart horizontal = [](int i, int) { return i < 41 ? Rgb{210, 50, 40} : Rgb{40, 90, 200}; };
  const Scene v = Render(vertical), h = Render(horizontal);
  for (const Mode& mode : kEdgeAware) {
    SCOPED_TRACE(mode.name);
    const Errors ev = Evaluate(mode.fn, v), eh = Evaluate(mode.fn, h);
    const Errors bv = Evaluate(&Demosaic, v), bh = Evaluate(&Demosaic, h);
    EXPECT_LT(ev.chroma, bv.chroma);
    EXPECT_LT(eh.chroma, bh.chroma);
    EXPECT_LT(std::abs(ev.chroma - eh.chroma), 0.25 * std::max(ev.chroma, eh.chroma) + 0.05);
  }
}

TEST(EdgeDemosaicTest, TinyFramesAreLeftAlone) {
  const BYTE raw[4] = {1, 2, 3, 4};
  for (const Mode& mode : kEdgeAware) {
    std::vector<BYTE> out(12, 0x33);
    mode.fn(raw, out.data(), 2, 2);
    EXPECT_EQ(out, std::vector<BYTE>(12, 0x33)) << mode.name;
  }
}

}  // namespace
