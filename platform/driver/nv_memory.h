// The camera's non-volatile memory (read a 16-bit word at a time at byte
// addresses) and the defect-pixel table it holds for each video size.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "vireo/testing/sim_camera.h"

namespace vireo::sim {

// Where the defect table lives. Size s has a check word (s × 0x0101) and an
// entry count, and a block of 100 entries of column, row.
struct DefectTableLayout {
  static constexpr std::uint16_t kMarkerAddress = 0x24C0;
  static constexpr std::uint16_t kMarker = 0xAA22;
  static constexpr int kSizes = 3;
  static constexpr int kMaxEntries = 100;
  static std::uint16_t CheckAddress(int size) {
    return static_cast<std::uint16_t>(0x24C4 + 4 * size);
  }
  static std::uint16_t CountAddress(int size) {
    return static_cast<std::uint16_t>(0x24C6 + 4 * size);
  }
  static std::uint16_t ColumnAddress(int size, int entry) {
    return static_cast<std::uint16_t>(0x2500 + 400 * size + 4 * entry);
  }
  static std::uint16_t RowAddress(int size, int entry) {
    return static_cast<std::uint16_t>(ColumnAddress(size, entry) + 2);
  }
  static std::uint16_t CheckWord(int size) { return static_cast<std::uint16_t>(size * 0x0101); }
};

class NvMemory {
 public:
  NvMemory() { Erase(); }

  // Erased memory reads 0xFFFF everywhere.
  void Erase() { bytes_.fill(0xFF); }

  // Words are stored most significant byte first; a word at the last address
  // wraps around to address 0 for its second byte.
  std::uint16_t ReadWord(std::uint16_t address) const {
    return static_cast<std::uint16_t>(bytes_[address] << 8 |
                                      bytes_[static_cast<std::uint16_t>(address + 1)]);
  }
  void WriteWord(std::uint16_t address, std::uint16_t word) {
    bytes_[address] = static_cast<std::uint8_t>(word >> 8);
    bytes_[static_cast<std::uint16_t>(address + 1)] = static_cast<std::uint8_t>(word);
  }

  // The marker, and for `size` its check word, count and entries (at most
  // 100 entries fit; the count says how many sites there are).
  void WriteDefectTable(int size, const std::vector<DefectSite>& sites);
  void WriteDefectEntries(int size, const std::vector<DefectSite>& sites);
  void SetTableState(DefectTableState state, int size, std::size_t siteCount);

 private:
  std::array<std::uint8_t, 65536> bytes_{};
};

// The defects a camera leaves the factory with, per size: a handful of
// stuck photosites inside the frame, all at columns above 2.
std::vector<DefectSite> FactoryDefects(int size);

// How a listed site is stuck: even list positions are hot (always 255), odd
// ones dead (always 0).
inline std::uint8_t StuckValue(std::size_t listPosition) {
  return listPosition % 2 == 0 ? 255 : 0;
}

}  // namespace vireo::sim
