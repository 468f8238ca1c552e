/*
 * Converts a filter registration (REGFILTER2, version 1 or 2) into a FilterData value, and
 * converts that value to and from the flat byte string laid out in the header. DescribeFilter
 * turns both registration versions into the same pin records. EncodeFilterData appends the fields
 * in header order through Writer, and DecodeFilterData reads them back through Reader. Decoding
 * fails on a version other than kStoredVersion, on any short read and on trailing bytes. Writer
 * and Reader copy each DWORD and GUID as raw in-memory bytes, so the byte order is the host's.
 */
#include "filter_data.h"

#include <strmif.h>
#include <windows.h>

#include <cstring>
#include <string>

namespace vireo::dshow::runtime {
namespace {

// Written first by EncodeFilterData; DecodeFilterData rejects any other value.
constexpr DWORD kStoredVersion = 2;

GUID GuidOrNull(const GUID* guid) {
  return guid != nullptr ? *guid : GUID_NULL;
}

// Builds the encoding by appending each value's raw bytes. Take moves the buffer out, so it is
// called once, after the last value.
class Writer {
 public:
  void Dword(DWORD value) { Bytes(&value, sizeof(value)); }
  void Guid(const GUID& value) { Bytes(&value, sizeof(value)); }
  std::string Take() { return std::move(bytes_); }

 private:
  void Bytes(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
  std::string bytes_;
};

// Keeps only a reference to the string, so the string must outlive the reader; values are read in
// sequence from offset_.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Dword(DWORD* value) { return Bytes(value, sizeof(*value)); }
  bool Guid(GUID* value) { return Bytes(value, sizeof(*value)); }
  bool AtEnd() const { return offset_ == bytes_.size(); }
  // Whether `count` records of `size` bytes can still follow; guards the
  // reservations against counts from a damaged value.
  bool Holds(DWORD count, size_t size) const { return count <= (bytes_.size() - offset_) / size; }

 private:
  // Fails without copying or advancing when fewer than size bytes remain; offset_ only grows after
  // this check, so it never passes bytes_.size() and the subtraction cannot wrap.
  bool Bytes(void* out, size_t size) {
    if (bytes_.size() - offset_ < size) return false;
    std::memcpy(out, bytes_.data() + offset_, size);
    offset_ += size;
    return true;
  }
  const std::string& bytes_;
  size_t offset_ = 0;
};

// Appends one pair per entry to whatever pin already holds; a zero count with a null array is
// accepted.
bool DescribeTypes(UINT count, const REGPINTYPES* types, FilterDataPin* pin) {
  if (count > 0 && types == nullptr) return false;
  for (UINT i = 0; i < count; ++i) {
    pin->mediaTypes.emplace_back(GuidOrNull(types[i].clsMajorType),
                                 GuidOrNull(types[i].clsMinorType));
  }
  return true;
}

}  // namespace

// Clears the pins first, so on failure data keeps the merit and the pins converted before the bad
// one.
bool DescribeFilter(const REGFILTER2& registration, FilterData* data) {
  data->merit = registration.dwMerit;
  data->pins.clear();
  // Version-1 pins carry BOOL fields instead of flags; each true field sets its REG_PINFLAG_B_*
  // bit, while instances and category keep their defaults of 0 and GUID_NULL.
  if (registration.dwVersion == 1) {
    if (registration.cPins > 0 && registration.rgPins == nullptr) return false;
    for (ULONG i = 0; i < registration.cPins; ++i) {
      const REGFILTERPINS& source = registration.rgPins[i];
      FilterDataPin pin;
      if (source.bRendered) pin.flags |= REG_PINFLAG_B_RENDERER;
      if (source.bOutput) pin.flags |= REG_PINFLAG_B_OUTPUT;
      if (source.bZero) pin.flags |= REG_PINFLAG_B_ZERO;
      if (source.bMany) pin.flags |= REG_PINFLAG_B_MANY;
      if (!DescribeTypes(source.nMediaTypes, source.lpMediaType, &pin)) return false;
      data->pins.push_back(std::move(pin));
    }
    return true;
  }
  if (registration.dwVersion != 2) return false;
  if (registration.cPins2 > 0 && registration.rgPins2 == nullptr) return false;
  for (ULONG i = 0; i < registration.cPins2; ++i) {
    const REGFILTERPINS2& source = registration.rgPins2[i];
    FilterDataPin pin;
    pin.flags = source.dwFlags;
    pin.instances = source.cInstances;
    pin.category = GuidOrNull(source.clsPinCategory);
    if (!DescribeTypes(source.nMediaTypes, source.lpMediaType, &pin)) return false;
    if (source.nMediums > 0 && source.lpMedium == nullptr) return false;
    pin.mediums.assign(source.lpMedium, source.lpMedium + source.nMediums);
    data->pins.push_back(std::move(pin));
  }
  return true;
}

// Each pin's fixed 32-byte header (four DWORDs and the category) comes before its arrays, which
// lets the decoder size each array first. Example: one pin with one media type and no mediums
// gives 12 + 32 + 32 = 76 bytes.
std::string EncodeFilterData(const FilterData& data) {
  Writer writer;
  writer.Dword(kStoredVersion);
  writer.Dword(data.merit);
  writer.Dword(static_cast<DWORD>(data.pins.size()));
  for (const FilterDataPin& pin : data.pins) {
    writer.Dword(pin.flags);
    writer.Dword(pin.instances);
    writer.Dword(static_cast<DWORD>(pin.mediaTypes.size()));
    writer.Dword(static_cast<DWORD>(pin.mediums.size()));
    writer.Guid(pin.category);
    for (const auto& [major, minor] : pin.mediaTypes) {
      writer.Guid(major);
      writer.Guid(minor);
    }
    for (const REGPINMEDIUM& medium : pin.mediums) {
      writer.Guid(medium.clsMedium);
      writer.Dword(medium.dw1);
      writer.Dword(medium.dw2);
    }
  }
  return writer.Take();
}

// data may be partly filled on failure. Each count is checked with Holds against the bytes still
// left before anything is allocated. Example: pinCount 1000 with 40 bytes left fails, because 40 /
// 32 = 1.
bool DecodeFilterData(const std::string& bytes, FilterData* data) {
  Reader reader(bytes);
  DWORD version = 0;
  DWORD pinCount = 0;
  if (!reader.Dword(&version) || version != kStoredVersion) return false;
  if (!reader.Dword(&data->merit) || !reader.Dword(&pinCount)) return false;
  constexpr size_t kPinHeaderSize = 4 * sizeof(DWORD) + sizeof(GUID);
  if (!reader.Holds(pinCount, kPinHeaderSize)) return false;
  data->pins.assign(pinCount, FilterDataPin());
  for (FilterDataPin& pin : data->pins) {
    DWORD typeCount = 0;
    DWORD mediumCount = 0;
    DWORD instances = 0;
    if (!reader.Dword(&pin.flags) || !reader.Dword(&instances) || !reader.Dword(&typeCount) ||
        !reader.Dword(&mediumCount) || !reader.Guid(&pin.category)) {
      return false;
    }
    // Read through a DWORD temporary because Reader::Dword takes a DWORD* and instances is a UINT.
    pin.instances = instances;
    if (!reader.Holds(typeCount, 2 * sizeof(GUID))) return false;
    pin.mediaTypes.resize(typeCount);
    for (auto& [major, minor] : pin.mediaTypes) {
      if (!reader.Guid(&major) || !reader.Guid(&minor)) return false;
    }
    if (!reader.Holds(mediumCount, sizeof(GUID) + 2 * sizeof(DWORD))) return false;
    pin.mediums.resize(mediumCount);
    for (REGPINMEDIUM& medium : pin.mediums) {
      if (!reader.Guid(&medium.clsMedium) || !reader.Dword(&medium.dw1) ||
          !reader.Dword(&medium.dw2)) {
        return false;
      }
    }
  }
  // Bytes left after the last pin make the value invalid, so an encoding must be consumed exactly.
  return reader.AtEnd();
}

}  // namespace vireo::dshow::runtime
