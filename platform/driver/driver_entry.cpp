// The driver module "qx71v.sys": its constructor puts the simulated camera
// into the platform's device namespace as "qx71v-0", whether the platform
// loaded it on the first open of that name or a test or tool linked it.
#include <memory>

#include "sim_camera_device.h"
#include "vireo/win32/device_namespace.h"

namespace vireo::sim {
namespace {

constexpr char kDeviceName[] = "qx71v-0";

// The one default device. The holder is never destroyed, so no exit-time
// destructor can race the module's own shutdown below; the device stays
// reachable until the process ends.
const std::shared_ptr<SimCameraDevice>& DefaultDevice() {
  static const auto* holder =
      new std::shared_ptr<SimCameraDevice>(std::make_shared<SimCameraDevice>());
  return *holder;
}

__attribute__((constructor)) void RegisterDefaultDevice() {
  win32::RegisterDevice(kDeviceName, DefaultDevice());
}

// At unload (or process exit) the producer thread stops and reads still
// waiting fail; handles left open keep working as handles of a device that
// went away.
__attribute__((destructor)) void UnregisterDefaultDevice() {
  win32::UnregisterDevice(kDeviceName);
  DefaultDevice()->Shutdown();
}

}  // namespace

SimCamera& SimCamera::Default() {
  return *DefaultDevice();
}

}  // namespace vireo::sim
