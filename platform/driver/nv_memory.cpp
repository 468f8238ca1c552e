/*
 * Writes per-size defect-pixel tables into the simulated non-volatile memory, and can put a table
 * into set states by overwriting single header words. WriteDefectTable writes the shared marker
 * and the size's check word, then hands off to WriteDefectEntries for the count and entries.
 * SetTableState touches only the marker, check word or count, so entries already written stay in
 * place.
 */
#include "nv_memory.h"

#include <algorithm>

namespace vireo::sim {

void NvMemory::WriteDefectEntries(int size, const std::vector<DefectSite>& sites) {
  // A size outside 0 … 2 writes nothing.
  if (size < 0 || size >= DefectTableLayout::kSizes) return;
  const std::size_t stored = std::min<std::size_t>(sites.size(), DefectTableLayout::kMaxEntries);
  // The count records the real number of sites, while at most 100 entries are stored: 130 sites
  // give count 130 and 100 entries.
  WriteWord(DefectTableLayout::CountAddress(size),
            static_cast<std::uint16_t>(std::min<std::size_t>(sites.size(), 0xFFFF)));
  for (std::size_t k = 0; k < stored; ++k) {
    WriteWord(DefectTableLayout::ColumnAddress(size, static_cast<int>(k)), sites[k].column);
    WriteWord(DefectTableLayout::RowAddress(size, static_cast<int>(k)), sites[k].row);
  }
}

void NvMemory::WriteDefectTable(int size, const std::vector<DefectSite>& sites) {
  if (size < 0 || size >= DefectTableLayout::kSizes) return;
  WriteWord(DefectTableLayout::kMarkerAddress, DefectTableLayout::kMarker);
  WriteWord(DefectTableLayout::CheckAddress(size), DefectTableLayout::CheckWord(size));
  WriteDefectEntries(size, sites);
}

void NvMemory::SetTableState(DefectTableState state, int size, std::size_t siteCount) {
  // The marker is still written or erased when the size is out of range.
  const bool validSize = size >= 0 && size < DefectTableLayout::kSizes;
  switch (state) {
    case DefectTableState::kValid:
      WriteWord(DefectTableLayout::kMarkerAddress, DefectTableLayout::kMarker);
      if (validSize) {
        WriteWord(DefectTableLayout::CheckAddress(size), DefectTableLayout::CheckWord(size));
        WriteWord(DefectTableLayout::CountAddress(size),
                  static_cast<std::uint16_t>(std::min<std::size_t>(siteCount, 0xFFFF)));
      }
      break;
    case DefectTableState::kMissing:
      // 0xFFFF is what erased memory reads, so the marker looks never written.
      WriteWord(DefectTableLayout::kMarkerAddress, 0xFFFF);
      break;
    case DefectTableState::kBadCheckWord:
      // The check word of the next size: what a reader that looked at the
      // wrong block would accept.
      if (validSize) {
        // For size 2 this writes CheckWord(0), which is 0x0000.
        WriteWord(DefectTableLayout::CheckAddress(size),
                  DefectTableLayout::CheckWord((size + 1) % DefectTableLayout::kSizes));
      }
      break;
    case DefectTableState::kCountTooLarge:
      if (validSize) {
        WriteWord(DefectTableLayout::CountAddress(size),
                  static_cast<std::uint16_t>(DefectTableLayout::kMaxEntries));
      }
      break;
  }
}

std::vector<DefectSite> FactoryDefects(int size) {
  switch (size) {
    case 0:
      return {{517, 301}, {1203, 777}, {88, 1420}, {1802, 245}, {960, 1100}, {1500, 1333}};
    case 1:
      return {{259, 151}, {601, 389}, {44, 700}, {900, 122}, {480, 550}};
    case 2:
      return {{201, 120}, {37, 41}, {400, 300}, {612, 470}, {333, 222}};
    // Any other size has no factory defects.
    default:
      return {};
  }
}

}  // namespace vireo::sim
