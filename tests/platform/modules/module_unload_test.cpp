// A module that refuses its attach, loaded by a program that shares none of
// its libraries: the load fails, the module and the library only it needed
// are gone afterwards, and (in the sanitizer build, where LeakSanitizer
// checks at exit) nothing their initialisers allocated is left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include "module_test_support.h"

namespace {

using vireo::modtest::IsMapped;

TEST(ModuleUnloadTest, RefusedAttachUnloadsTheModuleAndWhatOnlyItNeeded) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(VIREO_TEST_FAILING_MODULE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    EXPECT_FALSE(IsMapped(VIREO_TEST_FAILING_MODULE));
    EXPECT_FALSE(IsMapped(VIREO_TEST_PROBE_LIBRARY));
  }
}

}  // namespace
