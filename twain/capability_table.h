// CCapabilityTable: the capabilities the data source negotiates, one fixed
// row each, and the one engine that answers every capability request from
// the rows. The values are only reported back: the image is the camera's
// 24-bit RGB frame whatever they hold.
#pragma once

#include <windows.h>

#include <memory>

#include "twain.h"

// One row. Items, default and current value point into the table's storage;
// values are held as 16-bit numbers (TWTY_INT16, TWTY_UINT16, TWTY_BOOL),
// floats (TWTY_FIX32), four floats top, left, right, bottom (TWTY_FRAME) or
// 34-byte strings (TWTY_STR32).
struct CapabilityEntry {
  TW_UINT16 Cap;
  TW_UINT16 ItemType;
  TW_UINT16 GetContainer;
  TW_UINT16 ValueContainer;
  TW_UINT32 Support;
  TW_UINT32 ItemCount;
  BYTE* Items;
  TW_UINT32 DefaultCount;
  BYTE* DefaultValue;
  TW_UINT32 CurrentCount;
  BYTE* CurrentValue;
};

class CCapabilityTable {
 public:
  static constexpr int kSlots = 38;
  static constexpr int kRows = 35;

  // A table with every row at its default; null when memory runs out.
  static std::unique_ptr<CCapabilityTable> Create();
  ~CCapabilityTable();
  CCapabilityTable(const CCapabilityTable&) = delete;
  CCapabilityTable& operator=(const CCapabilityTable&) = delete;

  // DG_CONTROL/DAT_CAPABILITY with `msg` on the TW_CAPABILITY at
  // `capability` (may be unaligned or null). Sets `conditionCode` on every
  // request. `oldApplication`: the connected application speaks protocol 1.5
  // or older, which knows only TWCC_BADCAP for capability errors.
  TW_UINT16 Handle(TW_UINT16 msg, TW_MEMREF capability, TW_UINT16& conditionCode,
                   bool oldApplication);

  // The row of `cap`, or null (tests and the source's own look-ups).
  const CapabilityEntry* Find(TW_UINT16 cap) const;

 private:
  CCapabilityTable() = default;

  std::unique_ptr<BYTE[]> storage_;
  CapabilityEntry entries_[kSlots] = {};
};

namespace vireo::twain {

// The interface's fixed-point conversions: to TW_FIX32 with rounding by
// adding one half and truncating towards zero, and back.
TW_FIX32 FloatToFix32(float value);
float Fix32ToFloat(TW_FIX32 fix);

}  // namespace vireo::twain
