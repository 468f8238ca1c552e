// Checks a module file before the dynamic linker maps it. The dynamic linker
// trusts a file's headers: a truncated module maps pages past the end of the
// file, and touching them kills the process with SIGBUS; a file for another
// machine or of another kind fails only after parts of it were mapped. The
// loader refuses such files first, with the errors a Windows loader gives.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vireo::win32::modules {

// Reads `size` bytes at `offset` of the image into `buffer`; false when the
// image has fewer bytes there.
using ImageReader = std::function<bool(std::uint64_t offset, std::size_t size, void* buffer)>;

// ERROR_SUCCESS when an image of `fileSize` bytes, read through `read`, is a
// shared object this process can load: an ELF file of this process's class,
// byte order and machine, of type ET_DYN, whose program headers and every
// segment's file bytes lie within the file. ERROR_BAD_EXE_FORMAT otherwise.
DWORD CheckModuleImage(std::uint64_t fileSize, const ImageReader& read);

// The same for bytes in memory.
DWORD CheckModuleImage(const void* data, std::size_t size);

// The same for a file: ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED … when it
// cannot be opened for reading.
DWORD CheckModuleFile(const char* path);

}  // namespace vireo::win32::modules
