// Defective photosites of the sensor: the list stored in the camera's memory
// for each video size, and their correction in the raw frame.
#pragma once

#include <windows.h>

constexpr DWORD kMaxDefects = 100;

struct DefectList {
  struct Entry {
    WORD column;  // raw-frame coordinates, read as signed 16-bit values
    WORD row;
  };
  DWORD count = 0;  // valid entries, 0 … 99
  Entry entries[kMaxDefects] = {};
};

// Reads one 16-bit word of the camera's non-volatile memory. The camera object
// adapts its device link to this.
class DefectWordReader {
 public:
  virtual BOOL ReadMemoryWord(WORD address, WORD* word) = 0;

 protected:
  ~DefectWordReader() = default;
};

// Layout of the defect table in the camera's memory.
inline constexpr WORD kDefectTableMarkerAddress = 0x24C0;
inline constexpr WORD kDefectTableMarker = 0xAA22;
inline constexpr WORD kDefectCheckWordBase = 0x24C4;  // + 4·s, reads s × 0x0101
inline constexpr WORD kDefectCountBase = 0x24C6;      // + 4·s, valid below 100
inline constexpr WORD kDefectEntriesBase = 0x2500;    // + 400·s + 4·k: column, then row

// Fills the list for video size index s (0 … 2) from the camera's memory.
// Any failure (unmarked table, wrong check word, count of 100 or more, a
// failed read) leaves the list empty and returns FALSE.
BOOL LoadDefectList(DefectWordReader& reader, int s, DefectList* list);

// Replaces every listed photosite by its nearest same-colour neighbour two
// columns to the left, in list order. Entries at columns 0 … 2 and entries
// outside the W × H frame are not applied.
void CorrectDefectPixels(BYTE* raw, int W, int H, const DefectList& list);
