/*
 * Reads a defect-pixel table from device memory through DefectWordReader, then CorrectDefectPixels
 * patches the listed pixels of a raw 8-bit frame.
 */
#include "imaging/defect_list.h"

BOOL LoadDefectList(DefectWordReader& reader, int s, DefectList* list) {
  list->count = 0;
  if (s < 0 || s >= 3) return FALSE;
  WORD word = 0;
  if (!reader.ReadMemoryWord(kDefectTableMarkerAddress, &word) || word != kDefectTableMarker) {
    return FALSE;
  }
  // Each table has its own check word, which must repeat s in both bytes: for s = 2 it must be
  // 0x0202.
  if (!reader.ReadMemoryWord(static_cast<WORD>(kDefectCheckWordBase + 4 * s), &word) ||
      word != s * 0x0101) {
    return FALSE;
  }
  WORD count = 0;
  if (!reader.ReadMemoryWord(static_cast<WORD>(kDefectCountBase + 4 * s), &count) ||
      count >= kMaxDefects) {
    return FALSE;
  }
  for (WORD k = 0; k < count; ++k) {
    // Entries are 4 bytes, column then row, in 400-byte blocks per table: s = 1, k = 2 reads at
    // kDefectEntriesBase + 408 and + 410.
    const WORD address = static_cast<WORD>(kDefectEntriesBase + 400 * s + 4 * k);
    DefectList::Entry entry{};
    if (!reader.ReadMemoryWord(address, &entry.column) ||
        !reader.ReadMemoryWord(static_cast<WORD>(address + 2), &entry.row)) {
      return FALSE;
    }
    list->entries[k] = entry;
  }
  // Set only after every entry is read, so any failure above leaves count at 0.
  list->count = count;
  return TRUE;
}

void CorrectDefectPixels(BYTE* raw, int W, int H, const DefectList& list) {
  const DWORD count = list.count < kMaxDefects ? list.count : kMaxDefects;
  for (DWORD k = 0; k < count; ++k) {
    const int x = static_cast<SHORT>(list.entries[k].column);
    const int y = static_cast<SHORT>(list.entries[k].row);
    // The table is written for one frame size; a position outside this frame
    // would write outside the raw buffer.
    if (x > 2 && x < W && y >= 0 && y < H) {
      BYTE* row = raw + static_cast<size_t>(y) * W;
      row[x] = row[x - 2];
    }
  }
}
