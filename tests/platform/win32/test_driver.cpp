// A driver module for the loader test: loaded from the module directory as
// "w32testdrv.sys" when "\\.\w32testdrv-0" is first opened; registers that
// device from its constructor.
#include <windows.h>

#include <cstring>
#include <memory>

#include "vireo/win32/device_namespace.h"

namespace {

// Control code 7 answers "loaded".
class LoaderTestFile : public vireo::win32::DeviceFile {
 public:
  std::uint32_t Control(std::uint32_t code, const void*, std::uint32_t, void* out,
                        std::uint32_t outLength, std::uint32_t* returned) override {
    static const char kAnswer[] = "loaded";
    *returned = 0;
    if (code != 7 || outLength < sizeof(kAnswer)) return ERROR_INVALID_PARAMETER;
    std::memcpy(out, kAnswer, sizeof(kAnswer));
    *returned = sizeof(kAnswer);
    return 0;
  }
  std::uint32_t QueueRead(std::shared_ptr<vireo::win32::ReadRequest>) override {
    return ERROR_NOT_SUPPORTED;
  }
  void Cancel(vireo::win32::ReadRequest*) override {}
};

class LoaderTestDevice : public vireo::win32::Device {
 public:
  std::unique_ptr<vireo::win32::DeviceFile> Open(std::uint32_t, std::uint32_t, std::uint32_t,
                                                 std::uint32_t*) override {
    return std::make_unique<LoaderTestFile>();
  }
};

__attribute__((constructor)) void RegisterLoaderTestDevice() {
  vireo::win32::RegisterDevice("w32testdrv-0", std::make_shared<LoaderTestDevice>());
}

}  // namespace
