/*
 * Wraps the one simulated camera in plain C functions for the kernel-mode front. SimBridgeStart
 * creates the device and SimBridgeStop shuts it down and drops it. Each open gives a SimBridgeFile
 * owning the device file, which control, read and cancel calls go through. A queued read is a
 * BridgeRead whose Complete forwards the result to the caller's callback and context. Unplug,
 * Replug and Open dereference g_camera unchecked, so they need a Start before them and no Stop
 * since.
 */
#include "sim_bridge.h"

#include <memory>

#include "sim_camera_device.h"

namespace {

using vireo::sim::SimCameraDevice;
using vireo::win32::DeviceFile;
using vireo::win32::ReadRequest;

// Null before SimBridgeStart and after SimBridgeStop; a repeated Start keeps the existing camera.
std::shared_ptr<SimCameraDevice>* g_camera = nullptr;

class BridgeRead final : public ReadRequest {
 public:
  BridgeRead(void* buffer, std::uint32_t length, SimReadDone done, void* context)
      : buffer_(static_cast<std::uint8_t*>(buffer)), length_(length), done_(done),
        context_(context) {}
  std::uint8_t* Buffer() override { return buffer_; }
  std::uint32_t Length() const override { return length_; }
  void Complete(std::uint32_t error, std::uint32_t bytes) override { done_(context_, error, bytes); }

 private:
  std::uint8_t* const buffer_;
  const std::uint32_t length_;
  const SimReadDone done_;
  void* const context_;
};

}  // namespace

struct SimBridgeFile {
  std::unique_ptr<DeviceFile> file;
};

struct SimBridgeRead {
  std::shared_ptr<BridgeRead> read;
};

int SimBridgeStart() {
  if (g_camera == nullptr) {
    g_camera = new std::shared_ptr<SimCameraDevice>(std::make_shared<SimCameraDevice>());
  }
  return 1;
}

void SimBridgeStop() {
  if (g_camera == nullptr) return;
  (*g_camera)->Shutdown();
  delete g_camera;
  g_camera = nullptr;
}

void SimBridgeUnplug() { (*g_camera)->Unplug(); }
void SimBridgeReplug() { (*g_camera)->Attach(); }

SimBridgeFile* SimBridgeOpen(std::uint32_t* error) {
  std::unique_ptr<DeviceFile> file = (*g_camera)->Open(0, 0, 0, error);
  if (file == nullptr) return nullptr;
  return new SimBridgeFile{std::move(file)};
}

// A null request cancels every read of the file.
void SimBridgeCancelAll(SimBridgeFile* file) { file->file->Cancel(nullptr); }

void SimBridgeClose(SimBridgeFile* file) { delete file; }

std::uint32_t SimBridgeControl(SimBridgeFile* file, std::uint32_t code, const void* in,
                               std::uint32_t inLength, void* out, std::uint32_t outLength,
                               std::uint32_t* returned) {
  return file->file->Control(code, in, inLength, out, outLength, returned);
}

SimBridgeRead* SimBridgeQueueRead(SimBridgeFile* file, void* buffer, std::uint32_t length,
                                  SimReadDone done, void* context, std::uint32_t* error) {
  // Held by unique_ptr so a refused read frees its handle; on success the caller owns it until
  // SimBridgeReleaseRead.
  auto handle = std::make_unique<SimBridgeRead>();
  handle->read = std::make_shared<BridgeRead>(buffer, length, done, context);
  *error = file->file->QueueRead(handle->read);
  if (*error != 0) return nullptr;
  return handle.release();
}

void SimBridgeCancelRead(SimBridgeFile* file, SimBridgeRead* read) {
  file->file->Cancel(read->read.get());
}

// Deletes the handle and with it the handle's reference to the BridgeRead.
void SimBridgeReleaseRead(SimBridgeRead* read) { delete read; }
