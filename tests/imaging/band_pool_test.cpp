// The row band pool hands each round's work to its threads and returns only
// when every part is done. The caller rewrites plain (non-atomic) data
// between rounds, as ProcessFrame rewrites the frame's job; the thread
// checker sees any part that reads it without the hand-off ordering it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/band_pool.h"

namespace {

using vireo::imaging::RowBandPool;

constexpr unsigned kMaxParts = 64;

// Written by the caller before a round, read by the parts; each part writes
// its own slot. Nothing here is atomic but the checks of "is a round open".
struct Round {
  unsigned number = 0;
  unsigned parts = 0;
  unsigned ran[kMaxParts] = {};
  unsigned roundSeen[kMaxParts] = {};
  std::atomic<bool> open{false};
  std::atomic<unsigned> outsideRound{0};
};

void RunPart(void* context, unsigned part, unsigned parts) {
  Round& round = *static_cast<Round*>(context);
  if (!round.open.load(std::memory_order_relaxed)) round.outsideRound.fetch_add(1);
  if (part < kMaxParts) {
    ++round.ran[part];
    // The part count handed to the part is the round's.
    round.roundSeen[part] = parts == round.parts ? round.number : ~0u;
  }
  if (!round.open.load(std::memory_order_relaxed)) round.outsideRound.fetch_add(1);
}

// Many short rounds on pools of several sizes, part counts that change from
// round to round (more and fewer parts than threads): every part runs once,
// sees the data the caller wrote for its round, and no part runs once Run
// has returned. Short rounds are where a worker that wakes late meets the
// caller already setting up the next one.
TEST(RowBandPoolTest, EveryPartRunsOnceInsideItsRound) {
  const unsigned partCounts[] = {2, 3, 8, 64, 5, 48, 1, 17};
  for (unsigned threads : {1u, 2u, 4u, 9u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    RowBandPool pool(threads);
    ASSERT_EQ(pool.ThreadCount(), threads);
    Round round;
    unsigned failures = 0;
    for (unsigned r = 1; r <= 20000 && failures < 5; ++r) {
      // The caller's set-up of the round, plain writes.
      std::fill(std::begin(round.ran), std::end(round.ran), 0u);
      std::fill(std::begin(round.roundSeen), std::end(round.roundSeen), 0u);
      round.number = r;
      round.parts = partCounts[r % std::size(partCounts)];
      round.open.store(true, std::memory_order_relaxed);
      pool.Run(&RunPart, &round, round.parts);
      round.open.store(false, std::memory_order_relaxed);
      for (unsigned part = 0; part < round.parts; ++part) {
        if (round.ran[part] != 1 || round.roundSeen[part] != r) {
          ++failures;
          ADD_FAILURE() << "round " << r << " part " << part << " of " << round.parts << " ran "
                        << round.ran[part] << " times, saw round " << round.roundSeen[part];
        }
      }
      for (unsigned part = round.parts; part < kMaxParts; ++part) {
        EXPECT_EQ(round.ran[part], 0u) << "round " << r << " part " << part;
      }
    }
    EXPECT_EQ(round.outsideRound.load(), 0u);
  }
}

// No parts: Run returns at once and runs nothing.
TEST(RowBandPoolTest, NoPartsRunsNothing) {
  RowBandPool pool(4);
  Round round;
  pool.Run(&RunPart, &round, 0);
  for (unsigned part = 0; part < kMaxParts; ++part) EXPECT_EQ(round.ran[part], 0u);
}

}  // namespace
