// The driver module "qx71v.sys": its constructor puts the simulated camera
// into the platform's device namespace as "qx71v-0", whether the platform
// loaded it on the first open of that name or a test or tool linked it.
#include <memory>

#include "sim_camera_device.h"
#include "vireo/win32/device_namespace.h"

// Registers a function to run when this module is unloaded or the process
// exits (as destructors of static objects are registered).
extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dso);
extern "C" __attribute__((visibility("hidden"))) void* __dso_handle;

namespace vireo::sim {
namespace {

constexpr char kDeviceName[] = "qx71v-0";

// The one default device. Its holder is not a static object with a
// destructor: at process exit such destructors run before this module's
// destructor below, which still needs the device, and threads the program
// left running may still reach it then. So at process exit the device stays
// (reachable from here until the process is gone); when the module is
// unloaded, nothing can reach it any more and it is freed.
std::shared_ptr<SimCameraDevice>* holder = nullptr;
bool processExiting = false;

const std::shared_ptr<SimCameraDevice>& DefaultDevice() {
  return *holder;
}

// At process exit this handler runs before the module's destructor; on
// unloading, after it. So the destructor knows which it is.
void NoteProcessExit(void*) {
  processExiting = true;
}

__attribute__((constructor)) void RegisterDefaultDevice() {
  holder = new std::shared_ptr<SimCameraDevice>(std::make_shared<SimCameraDevice>());
  __cxa_atexit(&NoteProcessExit, nullptr, &__dso_handle);
  win32::RegisterDevice(kDeviceName, DefaultDevice());
}

// At unload (or process exit) the producer thread stops and reads still
// waiting fail; handles left open keep working as handles of a device that
// went away (they hold the device themselves).
__attribute__((destructor)) void UnregisterDefaultDevice() {
  win32::UnregisterDevice(kDeviceName);
  DefaultDevice()->Shutdown();
  if (!processExiting) {
    delete holder;
    holder = nullptr;
  }
}

}  // namespace

SimCamera& SimCamera::Default() {
  return *DefaultDevice();
}

}  // namespace vireo::sim
