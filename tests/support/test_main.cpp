// Test entry point: every test program runs against its own fresh platform
// root (registry, module registrations), so suites never see each other's
// state and ctest may run them in parallel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "vireo-test-XXXXXX").string();
  char* root = mkdtemp(pattern.data());
  if (root == nullptr) return 2;
  setenv("VIREO_PLATFORM_ROOT", root, 1);
  // A predictable language unless a test sets its own.
  setenv("LC_ALL", "en_US.UTF-8", 1);

  testing::InitGoogleMock(&argc, argv);
  int result = RUN_ALL_TESTS();

  std::error_code ignored;
  fs::remove_all(root, ignored);
  return result;
}
