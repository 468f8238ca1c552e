// The "FilterData" value the filter mapper stores beside a registered filter:
// the filter's REGFILTER2 description in a flat binary form.
//
// Layout (little-endian DWORDs, GUIDs as their 16 bytes):
//   version (always 2: version-1 descriptions are stored converted)
//   merit
//   pin count
//   per pin: flags (REG_PINFLAG_B_*), instances, media type count,
//            medium count, pin category (GUID_NULL when none),
//            media types (major, minor; GUID_NULL for a missing one),
//            mediums (clsMedium, dw1, dw2)
#pragma once

#include <strmif.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace vireo::dshow::runtime {

struct FilterDataPin {
  DWORD flags = 0;
  UINT instances = 0;
  GUID category = GUID_NULL;
  std::vector<std::pair<GUID, GUID>> mediaTypes;
  std::vector<REGPINMEDIUM> mediums;
};

struct FilterData {
  DWORD merit = 0;
  std::vector<FilterDataPin> pins;
};

// False when the description is malformed (unknown version, a count with no
// array).
bool DescribeFilter(const REGFILTER2& registration, FilterData* data);

std::string EncodeFilterData(const FilterData& data);
// False when `bytes` is not a complete encoding.
bool DecodeFilterData(const std::string& bytes, FilterData* data);

}  // namespace vireo::dshow::runtime
