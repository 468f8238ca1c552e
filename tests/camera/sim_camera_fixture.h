// Fixture for suites that drive the simulated camera: a camera back at
// power-on, delivering frames as fast as reads wait for them, without noise.
#pragma once

#include <gtest/gtest.h>
#include <qx71v_ioctl.h>
#include <windows.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "camera/device_link.h"
#include "camera/sensor_control.h"
#include "vireo/testing/sim_camera.h"

class SimCameraTest : public ::testing::Test {
 public:
  static vireo::sim::SimCamera& Sim() { return vireo::sim::SimCamera::Default(); }

 protected:
  void SetUp() override {
    Sim().Reset();
    Sim().SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    Sim().SetNoise(false);
  }

  void TearDown() override { Sim().Reset(); }

  // What a capture start does before the first frame: open, geometry,
  // sensor start-up and size, streaming on. Logs are cleared afterwards.
  void StartCapture(DeviceLink& link, ResolutionMode mode) {
    ASSERT_TRUE(link.Open());
    link.SetGeometry(mode);
    ASSERT_TRUE(InitSensor(link));
    ApplyResolutionMode(link, mode);
    ApplySpeed(link, 0);
    ASSERT_TRUE(link.StartStreaming());
    Sim().ClearLogs();
  }

  // The vendor requests of the control log, as (request, value, index).
  struct Request {
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    bool operator==(const Request&) const = default;
    friend void PrintTo(const Request& r, std::ostream* out) {
      *out << "{req 0x" << std::hex << int(r.request) << " value 0x" << r.value << " index 0x"
           << r.index << std::dec << "}";
    }
  };
  static std::vector<Request> VendorRequests() {
    std::vector<Request> requests;
    for (const auto& record : Sim().ControlLog()) {
      if (record.code == IOCTL_VENDOR_REQUEST) {
        requests.push_back({record.request, record.value, record.index});
      }
    }
    return requests;
  }
};

namespace vireo::sim {
inline void PrintTo(const RegisterWrite& write, std::ostream* out) {
  *out << "{0x" << std::hex << write.address << " = 0x" << write.value << std::dec << "}";
}
}  // namespace vireo::sim
