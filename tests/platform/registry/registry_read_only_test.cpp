// A registry whose store this user cannot write (a shared installation, a
// read-only home or container): reads answer as before, writes fail with
// access denied and change nothing, and the process can tell which it is.
//
// Tests run as root in CI, and root writes whatever the permission bits say.
// So the process that checks the read-only store first gives up the
// capabilities that let root ignore them (as an ordinary user has none),
// and the store is made read-only by its modes, the real path a user meets.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "command_run.h"
#include "vireo/testing/platform_testing.h"

namespace {

namespace fs = std::filesystem;

constexpr char kBase[] = "Software\\Arvenza \\Vireo\\dshow";
constexpr char kGroup[] = "Software\\Arvenza \\Vireo\\dshow\\Group1";
constexpr char kVideoInputInstances[] = "CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";

// Runs `child` in a forked process; its exit status, or -1 when it did not
// exit normally. Each registry connection belongs to one process, so a fresh
// process is how a store's changed modes are met anew.
int RunInChild(const std::function<int()>& child) {
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Drops every capability for good, so that file modes bind even root (and
// access() answers for the modes too); programs it starts get none either.
bool DropCapabilities() {
  // Without this, root regains every capability when it runs a program. It
  // needs a capability only root has; others have none to lose.
  if (geteuid() == 0 && prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED) != 0) {
    return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  return syscall(SYS_capset, &header, data) == 0;
}

// Whether this process can write the store's folder: the check that the
// read-only setting is real and not the store's own guess.
bool CanCreateFileIn(const fs::path& folder) {
  return access(folder.c_str(), W_OK) == 0;
}

LSTATUS CreateKey(const char* path, HKEY* key, DWORD* disposition = nullptr,
                  HKEY root = HKEY_CURRENT_USER) {
  return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         key, disposition);
}

LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

DWORD GetDword(HKEY key, const char* name) {
  DWORD value = 0, type = 0, size = 4;
  LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  EXPECT_EQ(status, ERROR_SUCCESS) << name;
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << name;
  return value;
}

// The settings a camera stored earlier: a base key with the group number and
// a group key with values.
void WriteStoredSettings() {
  HKEY base = nullptr, group = nullptr;
  ASSERT_EQ(CreateKey(kBase, &base), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(base, "ParaTeam", 1), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey(kGroup, &group), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(group, "ExposureTime", 1234), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(group, "AnalogGain", 7), ERROR_SUCCESS);
  RegCloseKey(group);
  RegCloseKey(base);
}

// Everything a reader does works on the read-only store; every change is
// refused with access denied and leaves the store as it was.
void ExpectReadsWorkAndWritesAreDenied() {
  EXPECT_TRUE(vireo::testing::RegistryIsReadOnly());

  HKEY base = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kBase, 0, KEY_READ, &base), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(base, "ParaTeam"), 1u);
  char name[64];
  DWORD nameSize = sizeof(name);
  EXPECT_EQ(RegEnumKeyExA(base, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Group1");

  // The settings store opens its group key with create-or-open and all
  // rights: an existing key opens.
  HKEY group = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(CreateKey(kGroup, &group, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(GetDword(group, "ExposureTime"), 1234u);
  EXPECT_EQ(GetDword(group, "AnalogGain"), 7u);

  // The runtime's standard keys (device categories) are there too.
  HKEY category = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kVideoInputInstances, 0, KEY_READ, &category),
            ERROR_SUCCESS);
  if (category != nullptr) RegCloseKey(category);

  HKEY created = nullptr;
  EXPECT_EQ(CreateKey("Software\\Arvenza \\Vireo\\dshow\\Group2", &created), ERROR_ACCESS_DENIED);
  EXPECT_EQ(created, nullptr);
  EXPECT_EQ(SetDword(group, "ExposureTime", 99), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetDword(group, "NewValue", 99), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(group, "AnalogGain"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kGroup), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, kBase), ERROR_ACCESS_DENIED);

  // Nothing changed, and the handles still read.
  EXPECT_EQ(GetDword(group, "ExposureTime"), 1234u);
  EXPECT_EQ(GetDword(group, "AnalogGain"), 7u);
  DWORD type = 0, size = 4, value = 0;
  EXPECT_EQ(
      RegQueryValueExA(group, "NewValue", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(group), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(base), ERROR_SUCCESS);
}

struct Case {
  const char* what;
  // Makes the store in `root` read-only for a process without capabilities.
  std::function<void(const fs::path& root)> protect;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class RegistryReadOnlyTest : public ::testing::TestWithParam<Case> {
 protected:
  // A fresh platform root of this test's own; the registry of this process
  // is never opened, so each child meets its store anew.
  fs::path FreshRoot() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    fs::path root = fs::path(std::getenv("VIREO_PLATFORM_ROOT")) /
                    ("case-" + std::to_string(counter_++) + "-" + name);
    fs::create_directories(root);
    return root;
  }
  static inline int counter_ = 0;
};

fs::path Database(const fs::path& root) {
  return root / "registry.sqlite3";
}

TEST_P(RegistryReadOnlyTest, ReadsWorkWritesAreDeniedAndNothingChanges) {
  const Case& c = GetParam();
  fs::path root = FreshRoot();
  int result = RunInChild([&] {
    setenv("VIREO_PLATFORM_ROOT", root.c_str(), 1);
    WriteStoredSettings();
    if (::testing::Test::HasFailure()) return 1;
    c.protect(root);
    // A new process meets the protected store (the registry connection is
    // closed around fork).
    return RunInChild([&] {
      if (!DropCapabilities()) return 2;
      if (CanCreateFileIn(root) && access(Database(root).c_str(), W_OK) == 0) return 3;
      ExpectReadsWorkAndWritesAreDenied();
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
  });
  EXPECT_EQ(result, 0) << "(2: capabilities not dropped, 3: the store stayed writable)";

  // The store is unchanged and writable again once its modes allow it.
  fs::permissions(root, fs::perms::owner_all);
  result = RunInChild([&] {
    setenv("VIREO_PLATFORM_ROOT", root.c_str(), 1);
    for (const auto& entry : fs::directory_iterator(root)) {
      fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write);
    }
    if (!DropCapabilities()) return 2;
    EXPECT_FALSE(vireo::testing::RegistryIsReadOnly());
    HKEY group = nullptr;
    EXPECT_EQ(CreateKey(kGroup, &group), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(group, "ExposureTime"), 1234u);
    EXPECT_EQ(SetDword(group, "ExposureTime", 99), ERROR_SUCCESS);
    EXPECT_EQ(GetDword(group, "ExposureTime"), 99u);
    RegCloseKey(group);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
}

constexpr fs::perms kReadOnlyFolder = fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kReadOnlyFile =
    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

INSTANTIATE_TEST_SUITE_P(
    Protections, RegistryReadOnlyTest,
    ::testing::Values(
        // The usual shared installation: nothing here may be written; the
        // database was closed cleanly, so its log files are gone and cannot
        // be made.
        Case{"folder_and_file",
             [](const fs::path& root) {
               fs::permissions(Database(root), kReadOnlyFile);
               fs::permissions(root, kReadOnlyFolder);
             }},
        // The file itself writable, but no log can be created beside it.
        Case{"folder_only", [](const fs::path& root) { fs::permissions(root, kReadOnlyFolder); }},
        // A write-protected file in a folder the user may write.
        Case{"file_only",
             [](const fs::path& root) { fs::permissions(Database(root), kReadOnlyFile); }}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

// With no database at all and a folder that cannot hold one, the registry is
// the empty one a new store starts as: the standard keys, nothing else.
TEST(RegistryReadOnlyStoreTest, MissingStoreInAReadOnlyFolderReadsAsANewEmptyRegistry) {
  fs::path root = fs::path(std::getenv("VIREO_PLATFORM_ROOT")) / "empty-read-only";
  fs::create_directories(root);
  fs::permissions(root, kReadOnlyFolder);
  int result = RunInChild([&] {
    setenv("VIREO_PLATFORM_ROOT", root.c_str(), 1);
    if (!DropCapabilities()) return 2;
    EXPECT_TRUE(vireo::testing::RegistryIsReadOnly());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, kVideoInputInstances, 0, KEY_READ, &key),
              ERROR_SUCCESS);
    if (key != nullptr) RegCloseKey(key);
    key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kBase, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(CreateKey(kBase, &key), ERROR_ACCESS_DENIED);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(Database(root)));
  fs::permissions(root, fs::perms::owner_all);
}

// Another user's program has the store open and its latest changes are still
// in the write-ahead log: a reader who cannot write reads them there (the
// store is not taken as immutable while its log can be shared).
TEST(RegistryReadOnlyStoreTest, ReadOnlyReaderSeesChangesStillInAnotherWritersLog) {
  fs::path root = fs::path(std::getenv("VIREO_PLATFORM_ROOT")) / "live-writer";
  fs::create_directories(root);
  int result = RunInChild([&] {
    setenv("VIREO_PLATFORM_ROOT", root.c_str(), 1);
    WriteStoredSettings();
    if (::testing::Test::HasFailure()) return 1;
    // The other writer: a connection that keeps the log and never folds it
    // back, changing a value the registry functions wrote.
    sqlite3* writer = nullptr;
    if (sqlite3_open(Database(root).c_str(), &writer) != SQLITE_OK) return 4;
    if (sqlite3_exec(writer,
                     "PRAGMA wal_autocheckpoint = 0;"
                     "UPDATE vals SET data = X'39300000' WHERE fold = 'EXPOSURETIME'",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
      return 5;
    }
    for (const auto& entry : fs::directory_iterator(root)) {
      fs::permissions(entry.path(), kReadOnlyFile);
    }
    fs::permissions(root, kReadOnlyFolder);
    int reader = RunInChild([&] {
      if (!DropCapabilities()) return 2;
      EXPECT_TRUE(vireo::testing::RegistryIsReadOnly());
      HKEY group = nullptr;
      EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kGroup, 0, KEY_READ, &group), ERROR_SUCCESS);
      EXPECT_EQ(GetDword(group, "ExposureTime"), 12345u);
      EXPECT_EQ(SetDword(group, "ExposureTime", 1), ERROR_ACCESS_DENIED);
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
    sqlite3_close(writer);
    return reader;
  });
  EXPECT_EQ(result, 0);
  fs::permissions(root, fs::perms::owner_all);
}

// A tool's exit status and what it printed (both streams).
using ToolRun = vireo::testing::CommandRun;
using vireo::testing::RunCommand;

// The tools on a read-only store: reads work, and a refused change says the
// store is read-only rather than just "access denied".
TEST(RegistryReadOnlyStoreTest, ToolsReadAndSayWhyTheyCannotWrite) {
  fs::path root = fs::path(std::getenv("VIREO_PLATFORM_ROOT")) / "tools";
  fs::create_directories(root);
  const std::string quotedKey = "'HKCU\\Software\\Arvenza \\Vireo\\dshow'";
  int result = RunInChild([&] {
    setenv("VIREO_PLATFORM_ROOT", root.c_str(), 1);
    WriteStoredSettings();
    ToolRun registered = RunCommand(std::string(VIREO_REGSVR_TOOL) + " /s " + VIREO_AX_PATH);
    EXPECT_EQ(registered.status, 0) << registered.output;
    if (::testing::Test::HasFailure()) return 1;
    fs::permissions(Database(root), kReadOnlyFile);
    fs::permissions(root, kReadOnlyFolder);
    return RunInChild([&] {
      if (!DropCapabilities()) return 2;
      ToolRun query =
          RunCommand(std::string(VIREO_REG_TOOL) + " query " + quotedKey + " /v ParaTeam");
      EXPECT_EQ(query.status, 0) << query.output;
      EXPECT_NE(query.output.find("ParaTeam"), std::string::npos) << query.output;

      ToolRun add = RunCommand(std::string(VIREO_REG_TOOL) + " add " + quotedKey +
                               " /v ParaTeam /t REG_DWORD /d 2 /f");
      EXPECT_NE(add.status, 0) << add.output;
      EXPECT_NE(add.output.find("Access is denied"), std::string::npos) << add.output;
      EXPECT_NE(add.output.find("read-only"), std::string::npos) << add.output;

      ToolRun unregister = RunCommand(std::string(VIREO_REGSVR_TOOL) + " /u /s " + VIREO_AX_PATH);
      EXPECT_NE(unregister.status, 0) << unregister.output;
      EXPECT_NE(unregister.output.find("read-only"), std::string::npos) << unregister.output;

      // The capture tool still finds the registered filter, and says why its
      // settings will not be kept.
      ToolRun list = RunCommand(std::string(VIREO_CAPTURE_TOOL) + " --list");
      EXPECT_EQ(list.status, 0) << list.output;
      EXPECT_NE(list.output.find("Video input devices"), std::string::npos) << list.output;
      EXPECT_NE(list.output.find("read-only"), std::string::npos) << list.output;
      return ::testing::Test::HasFailure() ? 1 : 0;
    });
  });
  EXPECT_EQ(result, 0);
  fs::permissions(root, fs::perms::owner_all);
}

}  // namespace
