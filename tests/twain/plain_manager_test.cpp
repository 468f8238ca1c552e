// Vireo.ds under a manager that behaves like the standard one on Linux:
// this program links nothing of the Win32 stand-in, loads the source by its
// path with dlopen, finds DS_Entry with dlsym, offers its own DSM_Entry for
// the source's notifications, and releases what the source hands over with
// the C library's free().
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "twain.h"

namespace {

// A field of a packed structure, by value (a reference may be misaligned).
template <typename T>
T Value(T value) {
  return value;
}

std::vector<TW_UINT16> g_notifications;
TW_UINT32 g_notifyingSource = 0;

}  // namespace

// The manager's entry, as the source finds it in the process.
extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin,
                                                                      pTW_IDENTITY pDest,
                                                                      TW_UINT32 DG, TW_UINT16 DAT,
                                                                      TW_UINT16 MSG,
                                                                      TW_MEMREF pData) {
  if (DG == DG_CONTROL && DAT == DAT_NULL && pOrigin != nullptr && pDest != nullptr) {
    g_notifications.push_back(MSG);
    g_notifyingSource = pOrigin->Id;
    return TWRC_SUCCESS;
  }
  return TWRC_FAILURE;
}

namespace {

class PlainManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = dlopen(VIREO_DS_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    entry_ = reinterpret_cast<DSENTRYPROC>(dlsym(module_, "DS_Entry"));
    ASSERT_NE(entry_, nullptr);
    app_ = {};
    app_.Id = 7;
    app_.ProtocolMajor = 2;
    app_.ProtocolMinor = 3;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
  }

  void TearDown() override {
    if (module_ != nullptr) dlclose(module_);
  }

  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&app_, dg, dat, msg, data);
  }

  void* module_ = nullptr;
  DSENTRYPROC entry_ = nullptr;
  TW_IDENTITY app_{};
};

TEST_F(PlainManagerTest, SourceLoadsAndTransfersUnderAPlainManager) {
  // Asked before any open, without an origin, as a manager enumerating its
  // sources does.
  TW_IDENTITY identity{};
  ASSERT_EQ(entry_(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &identity), TWRC_SUCCESS);
  EXPECT_STREQ(identity.ProductName, "Vireo USB2.0 Camera");
  EXPECT_EQ(Value(identity.ProtocolMajor), 1);
  EXPECT_EQ(Value(identity.ProtocolMinor), 8);
  EXPECT_EQ(Value(identity.SupportedGroups), static_cast<TW_UINT32>(DG_CONTROL | DG_IMAGE));
  TW_IDENTITY again{};
  ASSERT_EQ(entry_(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &again), TWRC_SUCCESS);
  EXPECT_EQ(std::memcmp(&identity, &again, sizeof identity), 0);

  identity.Id = 42;
  ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity), TWRC_SUCCESS);

  // Containers are blocks the application may free() itself.
  TW_CAPABILITY capability{CAP_SUPPORTEDCAPS, 0, nullptr};
  ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability), TWRC_SUCCESS);
  ASSERT_EQ(Value(capability.ConType), TWON_ARRAY);
  TW_UINT32 count = 0;
  std::memcpy(&count, static_cast<unsigned char*>(capability.hContainer) + 2, sizeof count);
  EXPECT_EQ(count, 35u);
  std::free(capability.hContainer);

  // The notification reaches this program's DSM_Entry before MSG_ENABLEDS
  // returns.
  TW_USERINTERFACE ui{};
  ui.ShowUI = 0;
  ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(g_notifications, std::vector<TW_UINT16>{MSG_XFERREADY});
  EXPECT_EQ(g_notifyingSource, 42u);

  // The native transfer's bitmap is a pointer-sized handle to memory the
  // application frees.
  TW_HANDLE bitmap = nullptr;
  TW_UINT16 rc = TWRC_FAILURE;
  for (int i = 0; i < 2000 && rc != TWRC_XFERDONE; ++i) {
    rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
    if (rc != TWRC_XFERDONE) usleep(10000);
  }
  ASSERT_EQ(rc, TWRC_XFERDONE);
  ASSERT_NE(bitmap, nullptr);
  // The 40-byte bitmap header, read by offset.
  auto field = [bitmap](size_t offset) {
    std::uint32_t value;
    std::memcpy(&value, static_cast<const unsigned char*>(bitmap) + offset, sizeof value);
    return value;
  };
  EXPECT_EQ(field(0), 40u);
  EXPECT_EQ(field(14) & 0xFFFF, 24u);
  const std::uint32_t width = field(4), height = field(8);
  EXPECT_GT(width, 0u);
  EXPECT_EQ(field(20), width * height * 3);
  std::free(bitmap);

  TW_PENDINGXFERS pending{};
  EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
  EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &identity), TWRC_SUCCESS);
}

}  // namespace
