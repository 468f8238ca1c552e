// Reads a fuzzer's input as a sequence of small decisions; past its end
// every read answers zero, so a short input is a valid (quiet) script.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vireo::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return offset_ >= size_; }
  std::size_t Remaining() const { return Empty() ? 0 : size_ - offset_; }

  std::uint8_t Byte() { return Empty() ? 0 : data_[offset_++]; }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
  std::uint32_t Dword() { return Word() | (static_cast<std::uint32_t>(Word()) << 16); }
  // A number in 0 … count-1 (0 when count is 0).
  std::uint32_t Below(std::uint32_t count) { return count == 0 ? 0 : Dword() % count; }
  bool Bit() { return (Byte() & 1) != 0; }

  // Up to `limit` bytes, as many as the input still has.
  std::vector<std::uint8_t> Bytes(std::size_t limit) {
    std::size_t count = Remaining() < limit ? Remaining() : limit;
    std::vector<std::uint8_t> bytes(data_ + offset_, data_ + offset_ + count);
    offset_ += count;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace vireo::fuzz
