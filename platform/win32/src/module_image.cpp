#include "module_image.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace vireo::win32::modules {
namespace {

// The ELF header of this very library, as mapped: its class, byte order and
// machine are this process's.
const ElfW(Ehdr) & OwnHeader() {
  static const ElfW(Ehdr)* header = [] {
    Dl_info info{};
    dladdr(reinterpret_cast<const void*>(&OwnHeader), &info);
    return static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
  }();
  return *header;
}

// Whether [offset, offset + size) lies within a file of `fileSize` bytes,
// without overflowing.
bool WithinFile(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

// The segments whose file bytes the dynamic linker maps or reads.
bool SegmentNeedsFileBytes(ElfW(Word) type) {
  return type != PT_NULL && type != PT_GNU_STACK;
}

}  // namespace

DWORD CheckModuleImage(std::uint64_t fileSize, const ImageReader& read) {
  ElfW(Ehdr) header{};
  if (fileSize < sizeof(header) || !read(0, sizeof(header), &header)) return ERROR_BAD_EXE_FORMAT;
  const ElfW(Ehdr)& own = OwnHeader();
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] ||
      header.e_ident[EI_DATA] != own.e_ident[EI_DATA] || header.e_ident[EI_VERSION] != EV_CURRENT ||
      header.e_version != EV_CURRENT || header.e_machine != own.e_machine ||
      header.e_type != ET_DYN || header.e_ehsize != sizeof(ElfW(Ehdr))) {
    return ERROR_BAD_EXE_FORMAT;
  }
  if (header.e_phnum == 0 || header.e_phnum == PN_XNUM ||
      header.e_phentsize != sizeof(ElfW(Phdr)) ||
      !WithinFile(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)), fileSize)) {
    return ERROR_BAD_EXE_FORMAT;
  }
  // Section headers are not mapped, but a file cut before them has lost its end.
  if (header.e_shoff != 0 &&
      (header.e_shentsize != sizeof(ElfW(Shdr)) ||
       !WithinFile(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr)), fileSize))) {
    return ERROR_BAD_EXE_FORMAT;
  }

  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!read(header.e_phoff, segments.size() * sizeof(ElfW(Phdr)), segments.data())) {
    return ERROR_BAD_EXE_FORMAT;
  }
  bool loadable = false;
  bool dynamic = false;
  for (const ElfW(Phdr) & segment : segments) {
    if (!SegmentNeedsFileBytes(segment.p_type)) continue;
    if (!WithinFile(segment.p_offset, segment.p_filesz, fileSize)) return ERROR_BAD_EXE_FORMAT;
    if (segment.p_type == PT_LOAD) {
      // The memory image holds the file bytes (the rest is zero-filled).
      if (segment.p_filesz > segment.p_memsz) return ERROR_BAD_EXE_FORMAT;
      loadable = true;
    }
    // A shared object names its dependencies and symbols in its dynamic
    // section; one without is no module.
    if (segment.p_type == PT_DYNAMIC) dynamic = segment.p_filesz != 0;
  }
  if (!loadable || !dynamic) return ERROR_BAD_EXE_FORMAT;
  return ERROR_SUCCESS;
}

DWORD CheckModuleImage(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return CheckModuleImage(size, [&](std::uint64_t offset, std::size_t length, void* buffer) {
    if (!WithinFile(offset, length, size)) return false;
    std::memcpy(buffer, bytes + offset, length);
    return true;
  });
}

DWORD CheckModuleFile(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    switch (errno) {
      case EACCES:
      case EPERM:
        return ERROR_ACCESS_DENIED;
      case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
      case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
      default:
        return ERROR_FILE_NOT_FOUND;
    }
  }
  struct stat status {};
  DWORD result = ERROR_BAD_EXE_FORMAT;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    result = CheckModuleImage(static_cast<std::uint64_t>(status.st_size),
                              [fd](std::uint64_t offset, std::size_t size, void* buffer) {
                                auto* out = static_cast<char*>(buffer);
                                while (size > 0) {
                                  ssize_t got = pread(fd, out, size, static_cast<off_t>(offset));
                                  if (got < 0 && errno == EINTR) continue;
                                  if (got <= 0) return false;
                                  out += got;
                                  offset += static_cast<std::uint64_t>(got);
                                  size -= static_cast<std::size_t>(got);
                                }
                                return true;
                              });
  }
  close(fd);
  return result;
}

}  // namespace vireo::win32::modules
