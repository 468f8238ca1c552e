// An application's view of the data source: the manager twain_32.dll loaded
// through the platform loader, Vireo.ds installed into the test's platform
// root where the manager finds sources, and helpers that send triplets
// through DSM_Entry as an application does.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "twain.h"
#include "vireo/testing/platform_testing.h"
#include "vireo/testing/sim_camera.h"
#include "vireo/testing/user_testing.h"

namespace vireo::twain_test {

inline constexpr char kSourceName[] = "Vireo USB2.0 Camera";

// A field of a packed structure, by value: the structures are packed to two
// bytes, so a reference to a 32-bit field may be misaligned.
template <typename T>
T Value(T value) {
  return value;
}

// Notifications the application's callback received, in order.
inline std::vector<TW_UINT16>& Notifications() {
  static std::vector<TW_UINT16> received;
  return received;
}

inline TW_UINT16 RecordNotification(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32 dg, TW_UINT16 dat,
                                    TW_UINT16 msg, TW_MEMREF) {
  if (dg == DG_CONTROL && dat == DAT_NULL) Notifications().push_back(msg);
  return TWRC_SUCCESS;
}

// Camera settings a test starts from, in parameter group A.
inline void StoreSetting(const char* name, DWORD value) {
  HKEY key = NULL;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Arvenza \\Vireo\\dshow", 0, NULL, 0,
                            KEY_ALL_ACCESS, NULL, &key, NULL),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// Forgets every stored camera setting (all parameter groups), so a test
// starts from the defaults whatever an earlier test, or an earlier pass of
// a repeated run, saved when its camera object went.
inline void ForgetStoredSettings() {
  const LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Arvenza ");
  ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
}

// Copies Vireo.ds where the manager looks for sources (once per process).
inline void InstallSource() {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(vireo::testing::PlatformRoot()) / "twain_32" / "vireo";
  fs::create_directories(folder);
  if (!fs::exists(folder / "Vireo.ds")) {
    fs::copy_file(VIREO_DS_PATH, folder / "Vireo.ds", fs::copy_options::overwrite_existing);
  }
}

class TwainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Notifications().clear();
    ForgetStoredSettings();
    // Scripted answers and records left by an earlier test.
    vireo::testing::TakeMessageBoxRecords();
    vireo::testing::TakeFileDialogRecords();
    vireo::testing::ScriptFileDialogAnswers({});
    vireo::testing::ScriptMessageBoxAnswers({});
    auto& camera = vireo::sim::SimCamera::Default();
    camera.Reset();
    camera.SetPacing(vireo::sim::Pacing::kAsFastAsPossible);
    InstallSource();
    manager_ = LoadLibraryA(VIREO_DSM_PATH);
    ASSERT_NE(manager_, nullptr);
    entry_ = reinterpret_cast<DSMENTRYPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(manager_, "DSM_Entry")));
    ASSERT_NE(entry_, nullptr);
    app_ = {};
    app_.Version.MajorNum = 1;
    app_.ProtocolMajor = protocolMajor_;
    app_.ProtocolMinor = protocolMinor_;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app_.ProductName, "twain test");
    HWND window = NULL;
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window), TWRC_SUCCESS);
  }

  void TearDown() override {
    if (source_.Id != 0) {
      Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui_);
      CloseSource();
    }
    entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    FreeLibrary(manager_);
    vireo::sim::SimCamera::Default().Reset();
  }

  void OpenSource() {
    source_ = {};
    std::strcpy(source_.ProductName, kSourceName);
    ASSERT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_), TWRC_SUCCESS);
    ASSERT_NE(source_.Id, 0u);
  }

  void CloseSource() {
    EXPECT_EQ(entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_),
              TWRC_SUCCESS);
    source_.Id = 0;
  }

  void RegisterCallback() {
    TW_CALLBACK callback{};
    callback.CallBackProc = reinterpret_cast<TW_MEMREF>(&RecordNotification);
    ASSERT_EQ(Call(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &callback), TWRC_SUCCESS);
  }

  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&app_, &source_, dg, dat, msg, data);
  }

  // DAT_STATUS of the source: reports and clears its condition code.
  TW_UINT16 Status() {
    TW_STATUS status{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status), TWRC_SUCCESS);
    return status.ConditionCode;
  }

  TW_UINT16 Enable(bool showUI) {
    ui_ = {};
    ui_.ShowUI = showUI ? 1 : 0;
    return Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui_);
  }

  // A native transfer, retried while the preview has no frame yet. Returns
  // the bitmap (the caller frees it) or NULL.
  HGLOBAL NativeTransfer() {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      TW_HANDLE bitmap = nullptr;
      const TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
      if (rc == TWRC_XFERDONE) return bitmap;
      if (Status() != TWCC_OPERATIONERROR) return NULL;
      // The application's loop: the source dialog's messages (the
      // preview's frames) are dispatched meanwhile.
      vireo::testing::ProcessPendingMessages();
      Sleep(10);
    }
    return NULL;
  }

  TW_IDENTITY app_{};
  TW_IDENTITY source_{};
  TW_USERINTERFACE ui_{};
  TW_UINT16 protocolMajor_ = 1;
  TW_UINT16 protocolMinor_ = 8;
  HMODULE manager_ = NULL;
  DSMENTRYPROC entry_ = nullptr;
};

}  // namespace vireo::twain_test
