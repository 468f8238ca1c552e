/*
 * Checks the sensor's timing arithmetic with no device or simulator: frame periods in
 * milliseconds, clocks per exposure row for each resolution mode, and how a raw frame splits into
 * read chunks. Every expectation is a fixed number from a case table.
 */
#include "camera/sensor_timing.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

using namespace vireo::camera;

// One frame-period case: the output size, speed and exposure in rows, with the expected period in
// whole milliseconds.
struct PeriodCase {
  INT width, height;
  int speed;
  DWORD exposureRows;
  LONG periodMs;
};

// The documented frame periods: the read-out rows bound the period until the
// exposure is longer.
constexpr PeriodCase kPeriods[] = {
    {2048, 1536, 0, 1561, 149}, {2048, 1536, 0, 300, 149}, {2048, 1536, 1, 1561, 83},
    {640, 480, 0, 505, 45},     {640, 480, 0, 1, 45},      {2048, 1536, 0, 4000, 384},
    {1024, 768, 0, 300, 76},    {640, 480, 1, 505, 25},
};

TEST(SensorTimingTest, FramePeriodIsReadoutRowLengthTimesFrameRowsAtThePixelClock) {
  for (const PeriodCase& c : kPeriods) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " speed " << c.speed << " "
                                    << c.exposureRows << " rows");
    // At full size and speed 0, both 1561 and 300 exposure rows give 149 ms, and only 4000 rows
    // raise the period to 384 ms. Speed 1 shortens the same frame to 83 ms.
    EXPECT_EQ(FramePeriodMs(c.width, c.height, c.speed, c.exposureRows), c.periodMs);
  }
}

TEST(SensorTimingTest, ExposureRowsAreLongerThanReadoutRowsAndCountAnyOtherSizeAsTheMiddleOne) {
  EXPECT_EQ(ExposureRowClocks(kResolution2048x1536), 2753u);
  EXPECT_EQ(ExposureRowClocks(kResolution1024x768), 2055u);
  EXPECT_EQ(ExposureRowClocks(kResolution640x480), 1989u);
  // Modes outside 0 to 2, such as 7 and -1, get the middle size's 2055 clocks.
  EXPECT_EQ(ExposureRowClocks(7), 2055u);
  EXPECT_EQ(ExposureRowClocks(-1), 2055u);
  // Row time in whole microseconds, as GetRowTime reports it.
  EXPECT_EQ(ExposureRowClocks(kResolution2048x1536) / PixelClockMhz(1), 57u);
  EXPECT_EQ(ExposureRowClocks(kResolution640x480) / PixelClockMhz(0), 82u);
}

TEST(SensorTimingTest, FramesAreReadInTheDocumentedChunks) {
  struct ReadCase {
    ResolutionMode mode;
    DWORD chunk, fullReads, lastRead;
  };
  for (const ReadCase& c :
       {ReadCase{kResolution2048x1536, 524288, 6, 0}, ReadCase{kResolution640x480, 81920, 3, 61440},
        ReadCase{kResolution1024x768, 131072, 6, 0}}) {
    SCOPED_TRACE(c.mode);
    const DWORD chunk = ReadChunkBytes(ResolutionWidth(c.mode));
    EXPECT_EQ(chunk, c.chunk);
    // 640 × 480 takes three full 81920-byte reads plus a 61440-byte remainder, for 307200 bytes.
    // The other two sizes divide evenly into six reads.
    EXPECT_EQ(RawFrameBytes(c.mode) / chunk, c.fullReads);
    EXPECT_EQ(RawFrameBytes(c.mode) % chunk, c.lastRead);
    EXPECT_LE(chunk, kLargestReadBytes);
  }
  // 3145728 is 2048 × 1536 at one byte per pixel, and also six full-size chunks of 524288 bytes.
  EXPECT_EQ(kLargestRawFrameBytes, 3145728u);
}

}  // namespace
