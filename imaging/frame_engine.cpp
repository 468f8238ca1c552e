#include "imaging/frame_engine.h"

#include <cstdlib>
#include <cstring>

namespace vireo::imaging {
namespace {

// A band's raw rows and finished rows together (4 bytes a pixel) are kept to
// about this much, a share of a core's second-level cache, so that the rows
// a band writes are still near when the next band of the same thread starts
// and a slow thread holds a frame up by little.
constexpr size_t kBandBytes = 256 * 1024;
// At least this many bands per thread, so that a thread that wakes late
// takes fewer.
constexpr unsigned kMinBandsPerThread = 2;

RowKernel KernelFunction(PixelKernel kernel) {
  switch (kernel) {
    case PixelKernel::kAvx512:
      return &ProcessRowsAvx512;
    case PixelKernel::kAvx2:
      return &ProcessRowsAvx2;
    case PixelKernel::kAuto:
    case PixelKernel::kPortable:
      break;
  }
  return &ProcessRowsPortable;
}

// The kernel the environment asks for, or kAuto.
PixelKernel KernelFromEnvironment() {
  const char* value = std::getenv("VIREO_SIMD");
  if (value == nullptr) return PixelKernel::kAuto;
  if (std::strcmp(value, "avx512") == 0) return PixelKernel::kAvx512;
  if (std::strcmp(value, "avx2") == 0) return PixelKernel::kAvx2;
  if (std::strcmp(value, "none") == 0 || std::strcmp(value, "portable") == 0) {
    return PixelKernel::kPortable;
  }
  return PixelKernel::kAuto;
}

}  // namespace

const char* PixelKernelName(PixelKernel kernel) {
  switch (kernel) {
    case PixelKernel::kAuto:
      return "auto";
    case PixelKernel::kPortable:
      return "portable";
    case PixelKernel::kAvx2:
      return "avx2";
    case PixelKernel::kAvx512:
      return "avx512";
  }
  return "portable";
}

bool PixelKernelAvailable(PixelKernel kernel) {
  switch (kernel) {
    case PixelKernel::kAvx512:
      return Avx512KernelAvailable();
    case PixelKernel::kAvx2:
      return Avx2KernelAvailable();
    case PixelKernel::kAuto:
    case PixelKernel::kPortable:
      break;
  }
  return true;
}

PixelKernel ChoosePixelKernel(BOOL allowSimd, PixelKernel kernel) {
  if (!allowSimd) return PixelKernel::kPortable;
  if (kernel == PixelKernel::kAuto) kernel = KernelFromEnvironment();
  if (kernel == PixelKernel::kAuto) kernel = PixelKernel::kAvx512;
  if (kernel == PixelKernel::kAvx512 && !Avx512KernelAvailable()) kernel = PixelKernel::kAvx2;
  if (kernel == PixelKernel::kAvx2 && !Avx2KernelAvailable()) kernel = PixelKernel::kPortable;
  return kernel;
}

FrameEngine::FrameEngine(unsigned threadCount, PixelKernel kernel)
    : kernel_(KernelFunction(kernel)),
      pool_(threadCount),
      maxBands_(pool_.ThreadCount() == 1 ? 1 : 16 * pool_.ThreadCount()),
      bandSums_(new BandSums[maxBands_]) {}

unsigned FrameEngine::BandsFor(int W, int H) const {
  if (maxBands_ == 1) return 1;
  const size_t bytes = 4 * static_cast<size_t>(W) * static_cast<size_t>(H);
  size_t bands = (bytes + kBandBytes - 1) / kBandBytes;
  const size_t least = static_cast<size_t>(kMinBandsPerThread) * pool_.ThreadCount();
  if (bands < least) bands = least;
  if (bands > maxBands_) bands = maxBands_;
  if (bands > static_cast<size_t>(H)) bands = static_cast<size_t>(H);
  return static_cast<unsigned>(bands);
}

void FrameEngine::RunBand(void* context, unsigned band, unsigned bands) {
  FrameEngine& self = *static_cast<FrameEngine*>(context);
  const FrameJob& job = self.job;
  const int rowBegin = static_cast<int>(static_cast<long long>(job.height) * band / bands);
  const int rowEnd = static_cast<int>(static_cast<long long>(job.height) * (band + 1) / bands);
  if (rowBegin >= rowEnd) return;
  self.kernel_(job, rowBegin, rowEnd, &self.bandSums_[band]);
}

void FrameEngine::Run() {
  bands_ = BandsFor(job.width, job.height);
  for (unsigned band = 0; band < bands_; ++band) bandSums_[band] = BandSums{};
  pool_.Run(&FrameEngine::RunBand, this, bands_);
}

ChannelSums FrameEngine::TotalSums(bool luma) const {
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

}  // namespace vireo::imaging
