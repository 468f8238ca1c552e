/*
 * Exercises loading a camera's defect table through a word-reading interface and patching
 * defective photosites in a raw frame. FakeMemory backs LoadDefectList with a map of words and
 * records every address read. Its Table helper lays out what the loader expects: a marker word,
 * then a check word and a count for each size, then a block of column/row pairs. Load tests start
 * from a one-entry list, so a refusal or an empty table must visibly reset the count. Correction
 * tests run CorrectDefectPixels on a ramp frame whose bytes all differ, so any copied photosite
 * shows.
 */
#include "imaging/defect_list.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <vector>

namespace {

// Camera memory as a word map; unmapped addresses fail to read.
class FakeMemory final : public DefectWordReader {
 public:
  BOOL ReadMemoryWord(WORD address, WORD* word) override {
    // Reads are recorded in order so tests can check the first and last address the loader
    // touched.
    reads.push_back(address);
    const auto found = words.find(address);
    // An absent address fails the read, so a test can make any word unreadable by erasing it.
    if (found == words.end()) return FALSE;
    *word = found->second;
    return TRUE;
  }
  // A well-formed table for size s with the given entries (column, row).
  void Table(int s, const std::vector<std::pair<WORD, WORD>>& entries) {
    // The marker word is shared by every size; only the check word, the count and the entry block
    // move with s.
    words[0x24C0] = 0xAA22;
    // Each size has a four-byte header slot. The check word repeats s in both bytes, so s = 1
    // gives 0x0101 at 0x24C8, and the count follows at 0x24CA.
    words[static_cast<WORD>(0x24C4 + 4 * s)] = static_cast<WORD>(s * 0x0101);
    words[static_cast<WORD>(0x24C6 + 4 * s)] = static_cast<WORD>(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
      // Entry blocks are 400 bytes apart, room for 100 four-byte pairs. For s = 1, entry k's
      // column is at 0x2690 + 4k and its row two bytes later.
      words[static_cast<WORD>(0x2500 + 400 * s + 4 * k)] = entries[k].first;
      words[static_cast<WORD>(0x2502 + 400 * s + 4 * k)] = entries[k].second;
    }
  }
  std::map<WORD, WORD> words;
  std::vector<WORD> reads;
};

// A stale list with one entry, so a resulting count of 0 or 3 proves the loader overwrote it.
DefectList Preloaded() {
  DefectList list;
  list.count = 1;
  list.entries[0] = {7, 7};
  return list;
}

TEST(LoadDefectListTest, ReadsTheBlockOfTheRequestedSize) {
  FakeMemory memory;
  memory.Table(1, {{10, 20}, {0x0300, 0x0200}, {5, 6}});
  // Size 2 gets its own table, so reading the wrong block would show up as a wrong count.
  memory.Table(2, {{99, 98}});
  DefectList list = Preloaded();
  EXPECT_TRUE(LoadDefectList(memory, 1, &list));
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.entries[0].column, 10);
  EXPECT_EQ(list.entries[0].row, 20);
  EXPECT_EQ(list.entries[1].column, 0x0300);
  EXPECT_EQ(list.entries[1].row, 0x0200);
  EXPECT_EQ(list.entries[2].column, 5);
  EXPECT_EQ(list.entries[2].row, 6);
  EXPECT_EQ(memory.reads.front(), 0x24C0);
  // The last read is the row of the third entry, 0x2500 + 400 + 4·2 + 2, so the loader stops after
  // count entries.
  EXPECT_EQ(memory.reads.back(), 0x2500 + 400 + 8 + 2);

  // Loading again into the same list must replace the three entries with the single size-2 entry.
  EXPECT_TRUE(LoadDefectList(memory, 2, &list));
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.entries[0].column, 99);
}

TEST(LoadDefectListTest, ZeroCountSucceedsWithAnEmptyList) {
  FakeMemory memory;
  memory.Table(0, {});
  DefectList list = Preloaded();
  EXPECT_TRUE(LoadDefectList(memory, 0, &list));
  EXPECT_EQ(list.count, 0u);
}

// Every way the table can be refused leaves the list empty.
struct Refusal {
  const char* name;
  void (*spoil)(FakeMemory&);
};

class LoadDefectListRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(LoadDefectListRefusalTest, LeavesTheListEmpty) {
  FakeMemory memory;
  memory.Table(1, {{10, 20}, {30, 40}});
  GetParam().spoil(memory);
  DefectList list = Preloaded();
  EXPECT_FALSE(LoadDefectList(memory, 1, &list));
  EXPECT_EQ(list.count, 0u);
}

// Each lambda spoils one word of the size-1 table. 0x24C8 and 0x24CA are its check word and count,
// and 0x2500 + 400 + 4 + 2 is the second entry's row.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadDefectListRefusalTest,
    ::testing::Values(
        Refusal{"WrongMarker", [](FakeMemory& m) { m.words[0x24C0] = 0xAA23; }},
        Refusal{"MissingMarker", [](FakeMemory& m) { m.words.erase(0x24C0); }},
        Refusal{"CheckWordOfAnotherSize", [](FakeMemory& m) { m.words[0x24C8] = 0x0102; }},
        Refusal{"CountOf100", [](FakeMemory& m) { m.words[0x24CA] = 100; }},
        Refusal{"CountOf65535", [](FakeMemory& m) { m.words[0x24CA] = 0xFFFF; }},
        Refusal{"EntryUnreadable", [](FakeMemory& m) { m.words.erase(0x2500 + 400 + 4 + 2); }}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

// 99 is the largest count accepted, against 100 refused above, and it fills all but one of the
// block's 100 slots.
TEST(LoadDefectListTest, CountOf99IsAccepted) {
  FakeMemory memory;
  std::vector<std::pair<WORD, WORD>> entries(99, {4, 4});
  memory.Table(0, entries);
  DefectList list;
  EXPECT_TRUE(LoadDefectList(memory, 0, &list));
  EXPECT_EQ(list.count, 99u);
}

// The byte at offset k holds k mod 256, so in frames of at most 256 photosites every value is
// distinct.
std::vector<BYTE> Ramp(int W, int H) {
  std::vector<BYTE> raw(static_cast<size_t>(W) * H);
  std::iota(raw.begin(), raw.end(), BYTE{0});
  return raw;
}

TEST(CorrectDefectPixelsTest, ColumnsUpToTwoAreSkippedAndColumnThreeCopiesColumnOne) {
  const int W = 8, H = 4;
  std::vector<BYTE> raw = Ramp(W, H);
  const std::vector<BYTE> before = raw;
  DefectList list;
  list.count = 4;
  list.entries[0] = {0, 1};
  list.entries[1] = {1, 1};
  list.entries[2] = {2, 1};
  list.entries[3] = {3, 2};
  CorrectDefectPixels(raw.data(), W, H, list);
  for (size_t k = 0; k < raw.size(); ++k) {
    // Only entry (3, 2) changes anything: offset 2·8 + 3 = 19 takes the byte two columns to its
    // left, offset 17.
    if (k == 2 * W + 3) {
      EXPECT_EQ(raw[k], before[2 * W + 1]);
    } else {
      EXPECT_EQ(raw[k], before[k]) << "offset " << k;
    }
  }
}

TEST(CorrectDefectPixelsTest, EntriesApplyInOrderOnTheCorrectedFrame) {
  const int W = 10, H = 3;
  std::vector<BYTE> raw = Ramp(W, H);
  DefectList list;
  list.count = 2;
  list.entries[0] = {5, 1};  // takes column 3
  list.entries[1] = {7, 1};  // takes the corrected column 5, so column 3 again
  CorrectDefectPixels(raw.data(), W, H, list);
  // Ramp values equal their offsets, so row 1 column 3 holds W + 3 = 13 and both patched
  // photosites end up with it.
  EXPECT_EQ(raw[W + 5], W + 3);
  EXPECT_EQ(raw[W + 7], W + 3);
}

TEST(CorrectDefectPixelsTest, EntriesOutsideTheFrameAreNotApplied) {
  const int W = 8, H = 4;
  std::vector<BYTE> raw = Ramp(W, H);
  const std::vector<BYTE> before = raw;
  DefectList list;
  list.count = 5;
  list.entries[0] = {8, 0};        // column W
  list.entries[1] = {5, 4};        // row H
  list.entries[2] = {5, 0xFFFF};   // row −1
  list.entries[3] = {0x8005, 1};   // column −32763
  list.entries[4] = {2047, 1535};  // a position of the largest size
  CorrectDefectPixels(raw.data(), W, H, list);
  EXPECT_EQ(raw, before);
  list.count = 1;
  list.entries[0] = {7, 3};  // the last photosite is inside
  CorrectDefectPixels(raw.data(), W, H, list);
  // Column 7 of row 3 is the frame's last photosite; it takes the value from column 5 of the same
  // row.
  EXPECT_EQ(raw[3 * W + 7], before[3 * W + 5]);
}

}  // namespace
