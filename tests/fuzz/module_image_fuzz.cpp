// Module files for the loader's check: whatever the bytes, the check answers
// without reading outside them, and a file it accepts has every part the
// dynamic linker maps inside the file.
#include <elf.h>
#include <link.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "module_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that any read past the end is caught.
  std::vector<std::uint8_t> image(data, data + size);
  DWORD result = vireo::win32::modules::CheckModuleImage(image.data(), image.size());
  if (result == ERROR_SUCCESS) {
    ElfW(Ehdr) header;
    if (size < sizeof(header)) std::abort();
    std::memcpy(&header, image.data(), sizeof(header));
    if (header.e_type != ET_DYN || header.e_phoff > size ||
        header.e_phnum * sizeof(ElfW(Phdr)) > size - header.e_phoff) {
      std::abort();
    }
    for (unsigned i = 0; i < header.e_phnum; ++i) {
      ElfW(Phdr) segment;
      std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof(segment), sizeof(segment));
      if (segment.p_type == PT_LOAD &&
          (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
        std::abort();
      }
    }
  } else if (result != ERROR_BAD_EXE_FORMAT) {
    std::abort();
  }
  return 0;
}
