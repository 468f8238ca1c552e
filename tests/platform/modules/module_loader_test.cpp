// The module loader through real modules: LoadLibraryA's search order and
// reference counts, DllMain attach/detach from the ELF constructor and
// destructor, GetProcAddress by name and ordinal, GetModuleHandleA and
// GetModuleFileNameA.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "module_probe.h"
#include "module_test_support.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using vireo::modtest::As;
using vireo::modtest::Canonical;
using vireo::modtest::CurrentDirectory;
using vireo::modtest::IsMapped;
using vireo::modtest::ModulePath;
using vireo::modtest::ProbeEvent;
using vireo::modtest::ProbeRecord;
using vireo::modtest::TakeRecords;
using vireo::modtest::TempFolder;

// The three paths come from build-time macros. The same good module is also loaded in these tests
// by its bare name "ModTestGood.dll".
constexpr char kGoodModule[] = VIREO_TEST_GOOD_MODULE;
constexpr char kFailingModule[] = VIREO_TEST_FAILING_MODULE;
constexpr char kSearchHelper[] = VIREO_TEST_SEARCH_HELPER;

using AddFunction = int (*)(int, int);
using NegateFunction = int (*)(int);
using InstanceFunction = HINSTANCE (*)();

// Keeps only one module's records, in their original order. The probe also gets records from the
// static libraries linked into the module ("statics", "statics-inner"), and this filter drops
// them.
std::vector<ProbeRecord> RecordsOf(const std::vector<ProbeRecord>& records,
                                   const std::string& module) {
  std::vector<ProbeRecord> result;
  std::copy_if(records.begin(), records.end(), std::back_inserter(result),
               [&](const ProbeRecord& record) { return record.module == module; });
  return result;
}

std::vector<ProbeEvent> EventsOf(const std::vector<ProbeRecord>& records,
                                 const std::string& module) {
  std::vector<ProbeEvent> events;
  for (const ProbeRecord& record : RecordsOf(records, module)) events.push_back(record.event);
  return events;
}

// A copy still records under the module name "good", so its records are told apart by instance, as
// SearchNeverLooksInTheCurrentDirectory does.
void CopyModule(const fs::path& to) {
  fs::copy_file(kGoodModule, to, fs::copy_options::overwrite_existing);
}

class ModuleLoaderTest : public ::testing::Test {
 protected:
  // Drops records left from earlier tests, so each test sees only the records it caused.
  void SetUp() override { TakeRecords(); }
  void TearDown() override {
    // Every test must free each module it loaded, since a reference left behind would change the
    // events the next test sees.
    EXPECT_FALSE(IsMapped(kGoodModule)) << "a test left ModTestGood.dll loaded";
    EXPECT_FALSE(IsMapped(kFailingModule)) << "a test left ModTestFailing.dll loaded";
  }
};

TEST_F(ModuleLoaderTest, AttachRunsAfterEveryStaticInitialiserAndDetachBeforeStaticDestructors) {
  HMODULE module = LoadLibraryA(kGoodModule);
  ASSERT_NE(module, nullptr) << GetLastError();
  std::vector<ProbeRecord> loading = TakeRecords();
  // There are four records: three static initialisers (the module's own and those of its two
  // static libraries) and then the attach, which must come last.
  ASSERT_EQ(loading.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(loading[i].event, ProbeEvent::kStaticInitialised);
  EXPECT_EQ(loading.back().module, "good");
  EXPECT_EQ(loading.back().event, ProbeEvent::kAttach);
  // staticsReady is taken at attach time, so this fails if DllMain ran before any of the module's
  // static initialisers.
  EXPECT_TRUE(loading.back().staticsReady) << "DllMain ran before a static initialiser";

  ASSERT_TRUE(FreeLibrary(module));
  std::vector<ProbeRecord> unloading = TakeRecords();
  EXPECT_THAT(EventsOf(unloading, "good"),
              ElementsAre(ProbeEvent::kDetach, ProbeEvent::kStaticDestroyed));
  // reserved is DllMain's third argument. It must be null for a detach caused by FreeLibrary.
  EXPECT_EQ(RecordsOf(unloading, "good")[0].reserved, nullptr) << "FreeLibrary is no process exit";
  EXPECT_FALSE(IsMapped(kGoodModule));
}

TEST_F(ModuleLoaderTest, ModuleStaysLoadedUntilTheLastFreeLibrary) {
  HMODULE first = LoadLibraryA(kGoodModule);
  // The bare name finds the module that is already loaded and returns the same handle. This adds a
  // reference without a second attach.
  HMODULE second = LoadLibraryA("ModTestGood.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  EXPECT_THAT(EventsOf(TakeRecords(), "good"),
              ElementsAre(ProbeEvent::kStaticInitialised, ProbeEvent::kAttach));

  ASSERT_TRUE(FreeLibrary(first));
  // After the first FreeLibrary one reference remains, so no detach runs and the name still
  // resolves to the same handle.
  EXPECT_TRUE(EventsOf(TakeRecords(), "good").empty());
  EXPECT_EQ(GetModuleHandleA("ModTestGood.dll"), first);

  ASSERT_TRUE(FreeLibrary(second));
  EXPECT_THAT(EventsOf(TakeRecords(), "good"),
              ElementsAre(ProbeEvent::kDetach, ProbeEvent::kStaticDestroyed));
  // Clearing the error before each call makes the checked code come from that call alone.
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("ModTestGood.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(0);
  // A handle whose module has been unloaded is refused with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleLoaderTest, AttachReturningFalseFailsTheLoadAndUnloadsTheModule) {
  SetLastError(0);
  // The failing module refuses its attach. The load returns null with ERROR_DLL_INIT_FAILED,
  // DllMain still gets a detach, and afterwards the module is neither mapped nor known by name.
  EXPECT_EQ(LoadLibraryA(kFailingModule), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_THAT(EventsOf(TakeRecords(), "failing"),
              ElementsAre(ProbeEvent::kAttach, ProbeEvent::kDetach));
  EXPECT_FALSE(IsMapped(kFailingModule));
  EXPECT_EQ(GetModuleHandleA("ModTestFailing.dll"), nullptr);
}

TEST_F(ModuleLoaderTest, InstanceIsTheLoadBaseThatDllMainReceives) {
  HMODULE module = LoadLibraryA(kGoodModule);
  ASSERT_NE(module, nullptr);
  std::vector<ProbeRecord> attach = RecordsOf(TakeRecords(), "good");
  // Two "good" records come in: the module's own static initialiser at index 0 and the attach at
  // index 1. Both must see the same handle that LoadLibraryA returned.
  ASSERT_EQ(attach.size(), 2u);
  EXPECT_EQ(attach[1].instance, module);
  EXPECT_EQ(attach[0].instance, module) << "static initialisers see another instance";

  auto instance = As<InstanceFunction>(GetProcAddress(module, "ModTestInstance"));
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance(), module);
  Dl_info info{};
  // dladdr gives the ELF load base of the file holding the function, and the HMODULE must equal
  // that base.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(instance), &info), 0);
  EXPECT_EQ(info.dli_fbase, module);
  // Name lookup ignores case in both the base name and the extension.
  EXPECT_EQ(GetModuleHandleA("modtestgood.DLL"), module);

  ASSERT_TRUE(FreeLibrary(module));
  std::vector<ProbeRecord> detach = RecordsOf(TakeRecords(), "good");
  ASSERT_FALSE(detach.empty());
  EXPECT_EQ(detach[0].instance, module);
}

TEST_F(ModuleLoaderTest, GetProcAddressFindsExportsByNameAndByOrdinal) {
  HMODULE module = LoadLibraryA(kGoodModule);
  ASSERT_NE(module, nullptr);

  auto add = As<AddFunction>(GetProcAddress(module, "ModTestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  // MAKEINTRESOURCEA puts an ordinal in the pointer value, and GetProcAddress tells it apart from
  // a name. Ordinal 1 must give the same address as the name ModTestAdd.
  EXPECT_EQ(As<AddFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1))), add);

  auto multiply = As<AddFunction>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
  ASSERT_NE(multiply, nullptr);
  EXPECT_EQ(multiply(6, 7), 42);
  // Named in the ordinal table although its symbol is not exported.
  EXPECT_EQ(As<AddFunction>(GetProcAddress(module, "ModTestMultiply")), multiply);

  // Ordinals need not be contiguous: 7 resolves while 3 does not.
  auto negate = As<NegateFunction>(GetProcAddress(module, MAKEINTRESOURCEA(7)));
  ASSERT_NE(negate, nullptr);
  EXPECT_EQ(negate(5), -5);

  // Missing names and ordinals; symbols of the module's dependencies and
  // hidden symbols are not its exports.
  const LPCSTR missing[] = {"NoSuchExport",
                            MAKEINTRESOURCEA(3),
                            MAKEINTRESOURCEA(99),
                            MAKEINTRESOURCEA(0),
                            "GetLastError",
                            "DllMain",
                            "Negate",
                            "VireoModuleResources"};
  // Every miss must return null and set ERROR_PROC_NOT_FOUND. The failure message prints ordinals
  // as numbers, because an ordinal is not a readable string.
  for (LPCSTR name : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, name), nullptr)
        << (IS_INTRESOURCE(name) ? std::to_string(LOWORD(name)) : std::string(name));
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
  ASSERT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoaderTest, GetModuleFileNameGivesThePosixPathWithWin32Truncation) {
  HMODULE module = LoadLibraryA(kGoodModule);
  ASSERT_NE(module, nullptr);
  // The expected result is the canonical POSIX path of the file.
  const std::string expected = Canonical(kGoodModule);
  const DWORD length = static_cast<DWORD>(expected.size());

  struct Case {
    DWORD size;
    DWORD result;
    std::string text;
    bool truncated;
  };
  // Truncation follows Win32, shown with a 30-character path. Size 31 returns 30 with no error.
  // Size 30 copies 29 characters plus the terminator, returns 30 and sets
  // ERROR_INSUFFICIENT_BUFFER. Size 1 writes only the terminator and returns 1.
  const Case cases[] = {
      {4096, length, expected, false},
      {length + 1, length, expected, false},
      {length, length, expected.substr(0, length - 1), true},
      {5, 5, expected.substr(0, 4), true},
      {1, 1, "", true},
  };
  for (const Case& c : cases) {
    // Eight spare 'x' bytes past the given size let buffer[c.size] detect any write beyond the
    // limit.
    std::vector<char> buffer(c.size + 8, 'x');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(module, buffer.data(), c.size), c.result) << c.size;
    EXPECT_STREQ(buffer.data(), c.text.c_str()) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past the buffer of " << c.size;
    EXPECT_EQ(GetLastError(), c.truncated ? ERROR_INSUFFICIENT_BUFFER : 0u) << c.size;
  }

  // A null module stands for the program, the same as GetModuleHandleA(nullptr), and its path is
  // the target of /proc/self/exe.
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(ModulePath(nullptr), program);
  EXPECT_EQ(ModulePath(GetModuleHandleA(nullptr)), program);

  int notAModule = 0;
  char buffer[64];
  SetLastError(0);
  // The address of a stack variable is no module base, so the call returns 0 with
  // ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&notAModule), buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  ASSERT_TRUE(FreeLibrary(module));
}

TEST_F(ModuleLoaderTest, NamesMatchWithoutCaseWithEitherSeparatorAndTheDefaultExtension) {
  const std::string expected = Canonical(kGoodModule);
  std::string backslashed = expected;
  // Backslashes are accepted in place of slashes, so this path still names the module file.
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  const std::string upperCaseFile = (fs::path(expected).parent_path() / "MODTESTGOOD.DLL").string();

  for (const std::string& name :
       {backslashed, upperCaseFile, std::string("MODTESTGOOD.DLL"), std::string("ModTestGood")}) {
    HMODULE module = LoadLibraryA(name.c_str());
    ASSERT_NE(module, nullptr) << name << ": " << GetLastError();
    EXPECT_EQ(ModulePath(module), expected) << name;
    EXPECT_EQ(GetModuleHandleA(name.c_str()), module) << name;
    ASSERT_TRUE(FreeLibrary(module));
  }
}

TEST_F(ModuleLoaderTest, SearchNeverLooksInTheCurrentDirectory) {
  TempFolder work;
  CopyModule(work.Path() / "ModTestGood.dll");
  CopyModule(work.Path() / "OnlyInCwd.dll");
  // The working folder changes for the rest of the test and is restored when inWork goes out of
  // scope.
  CurrentDirectory inWork(work.Path());

  // A copy sits in the working folder, yet the bare name loads the original file. So the current
  // directory was not searched.
  HMODULE module = LoadLibraryA("ModTestGood.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ModulePath(module), Canonical(kGoodModule));

  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("OnlyInCwd.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  // A name with a folder is used as given: a second instance from a copy.
  HMODULE copy = LoadLibraryA(".\\OnlyInCwd.dll");
  ASSERT_NE(copy, nullptr);
  // The copy is a separate file with its own base, so it gets its own handle and its own attach.
  EXPECT_NE(copy, module);
  EXPECT_EQ(ModulePath(copy), Canonical(work.Path() / "OnlyInCwd.dll"));
  std::vector<ProbeRecord> attaches;
  // Both files record as "good", so their attaches are told apart by instance: the first belongs
  // to the original, the second to the copy.
  for (const ProbeRecord& record : RecordsOf(TakeRecords(), "good")) {
    if (record.event == ProbeEvent::kAttach) attaches.push_back(record);
  }
  ASSERT_EQ(attaches.size(), 2u);
  EXPECT_EQ(attaches[0].instance, module);
  EXPECT_EQ(attaches[1].instance, copy);

  ASSERT_TRUE(FreeLibrary(copy));
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(IsMapped(Canonical(work.Path() / "OnlyInCwd.dll")));
}

// Runs the search helper from its own folder: that folder is its program
// directory, while the platform's module directory stays the build's bin/.
std::string RunSearchHelper(const fs::path& helper, const fs::path& work, const std::string& name) {
  // Builds the command 'helper' 'work' 'name'. Each argument is quoted so that a path with spaces
  // reaches the helper as one argument.
  std::string command;
  for (const std::string& argument : {helper.string(), work.string(), name}) {
    command += command.empty() ? "'" : " '";
    command += argument;
    command += "'";
  }
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string output;
  char chunk[256];
  while (fgets(chunk, sizeof(chunk), pipe) != nullptr) output += chunk;
  int status = pclose(pipe);
  // A non-zero exit status is returned as text, so it shows in the failed comparison and is never
  // mistaken for a path.
  if (status != 0) return "exit status " + std::to_string(status);
  // The helper's trailing newline is dropped so the output compares equal to a bare path.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

TEST_F(ModuleLoaderTest, ProgramDirectoryComesBeforeTheModuleDirectoryAndTheCwdNever) {
  TempFolder root;
  const fs::path program = root.Path() / "program";
  const fs::path work = root.Path() / "work";
  fs::create_directories(program);
  fs::create_directories(work);
  const fs::path helper = program / "module_search_helper";
  // The helper is placed next to a copy of the module, so that copy lies in the helper's program
  // directory.
  fs::copy_file(kSearchHelper, helper);
  // Gives the owner read, write and execute rights so popen can run the copied helper.
  fs::permissions(helper, fs::perms::owner_all);
  CopyModule(program / "ModTestGood.dll");
  CopyModule(work / "ModTestGood.dll");
  CopyModule(work / "OnlyInCwd.dll");

  // The program folder's copy wins over the build's module directory and over the copy in the
  // working folder.
  EXPECT_EQ(RunSearchHelper(helper, work, "ModTestGood.dll"),
            Canonical(program / "ModTestGood.dll"));
  fs::remove(program / "ModTestGood.dll");
  // With the program folder's copy removed, the name resolves to the build's module, still
  // ignoring the working folder's copy. This also holds with the name in a different case.
  EXPECT_EQ(RunSearchHelper(helper, work, "modtestgood.DLL"), Canonical(kGoodModule));
  // A module that exists only in the working folder is not found, and the helper prints "error "
  // followed by the code.
  EXPECT_EQ(RunSearchHelper(helper, work, "OnlyInCwd.dll"),
            "error " + std::to_string(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModuleLoaderTest, ModuleOpenedByAPlainDlopenRunsDllMainAndIsFoundByName) {
  // A dlopen that bypasses LoadLibraryA still runs the module's static initialiser and its DllMain
  // attach.
  void* foreign = dlopen(kGoodModule, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(foreign, nullptr) << dlerror();
  std::vector<ProbeRecord> attach = RecordsOf(TakeRecords(), "good");
  ASSERT_EQ(attach.size(), 2u);
  ASSERT_EQ(attach[1].event, ProbeEvent::kAttach);
  Dl_info info{};
  ASSERT_NE(dladdr(dlsym(foreign, "ModTestAdd"), &info), 0);
  EXPECT_EQ(attach[1].instance, info.dli_fbase);

  // Loading by name finds the mapped module at its load base. Freeing that reference must not
  // detach while the dlopen reference still holds the module.
  HMODULE module = LoadLibraryA("ModTestGood.dll");
  EXPECT_EQ(module, info.dli_fbase);
  EXPECT_NE(GetProcAddress(module, MAKEINTRESOURCEA(1)), nullptr);
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(EventsOf(TakeRecords(), "good").empty()) << "no second attach, no early detach";

  // Only this dlclose drops the last reference, so only now do the detach and the static
  // destructor run.
  dlclose(foreign);
  EXPECT_THAT(EventsOf(TakeRecords(), "good"),
              ElementsAre(ProbeEvent::kDetach, ProbeEvent::kStaticDestroyed));
}

TEST_F(ModuleLoaderTest, ModuleThatRefusedAttachUnderAPlainDlopenCannotBeLoadedByName) {
  // dlopen still returns a handle even though the attach is refused, and only the attach is
  // recorded.
  void* foreign = dlopen(kFailingModule, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(foreign, nullptr) << dlerror();
  EXPECT_THAT(EventsOf(TakeRecords(), "failing"), ElementsAre(ProbeEvent::kAttach));

  SetLastError(0);
  // Loading the module by name fails with ERROR_DLL_INIT_FAILED. The module stays mapped because
  // the dlopen reference still holds it.
  EXPECT_EQ(LoadLibraryA("ModTestFailing.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  EXPECT_TRUE(IsMapped(kFailingModule)) << "the foreign loader's reference was dropped";

  dlclose(foreign);
  // The final dlclose runs the detach. No static destroyed record appears for this module.
  EXPECT_THAT(EventsOf(TakeRecords(), "failing"), ElementsAre(ProbeEvent::kDetach));
}

TEST_F(ModuleLoaderTest, ProgramAndPlatformLibrariesAreModulesToo) {
  Dl_info program{};
  // The test executable's base, found from a function defined in it, is what
  // GetModuleHandleA(nullptr) must return.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&RunSearchHelper), &program), 0);
  EXPECT_EQ(GetModuleHandleA(nullptr), program.dli_fbase);

  // The library's own base, seen from the dynamic linker's side.
  void* library = dlopen("libvireo_win32.so", RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD succeeds only for a library that is already mapped, so this finds the platform
  // library without mapping it again. The dlclose just below drops the extra reference.
  ASSERT_NE(library, nullptr);
  Dl_info platform{};
  ASSERT_NE(dladdr(dlsym(library, "GetLastError"), &platform), 0);
  dlclose(library);
  EXPECT_EQ(GetModuleHandleA("libvireo_win32.so"), platform.dli_fbase);

  // The upper-case name gives the same handle. The SetLastError found through it must be the
  // function the test calls, because the value it sets is read back through GetLastError.
  HMODULE loaded = LoadLibraryA("LIBVIREO_WIN32.SO");
  ASSERT_EQ(loaded, platform.dli_fbase);
  auto setLastError = As<void (*)(DWORD)>(GetProcAddress(loaded, "SetLastError"));
  ASSERT_NE(setLastError, nullptr);
  setLastError(1234);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_TRUE(FreeLibrary(loaded));
}

TEST_F(ModuleLoaderTest, MissingModulesAndBadHandlesFail) {
  TempFolder folder;
  const fs::path notElf = folder.Path() / "NotAModule.dll";
  // The file exists and holds plain text, so it is present but is not an ELF image.
  std::ofstream(notElf) << "not a module\n";

  // A file that is there but no module is refused as a Windows loader
  // refuses a file that is not an image.
  const std::pair<std::string, DWORD> cases[] = {
      {"NoSuchModule.dll", ERROR_MOD_NOT_FOUND},
      {notElf.string(), ERROR_BAD_EXE_FORMAT},
      {(folder.Path() / "NoSuchModule.dll").string(), ERROR_MOD_NOT_FOUND},
      {"", ERROR_MOD_NOT_FOUND}};
  // The cases are a missing bare name, a non-image file (ERROR_BAD_EXE_FORMAT), a missing full
  // path, and the empty name.
  for (const auto& [name, error] : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(name.c_str()), nullptr) << name;
    EXPECT_EQ(GetLastError(), error) << name;
  }
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleA("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  int notAModule = 0;
  SetLastError(0);
  // For the same non-module pointer, GetProcAddress fails with ERROR_MOD_NOT_FOUND while
  // FreeLibrary reports ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&notAModule), "ModTestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Four threads each load and free the module 50 times, switching between the path and the bare
// name. Loads and unloads can therefore interleave across threads.
TEST_F(ModuleLoaderTest, ConcurrentLoadsAndFreesPairEveryAttachWithADetach) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        HMODULE module = LoadLibraryA(i % 2 == 0 ? kGoodModule : "ModTestGood.dll");
        if (module == nullptr) {
          ++failures;
          continue;
        }
        auto add = As<AddFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
        char text[32];
        // Each round checks that ordinal 1 still adds and that string resource 1 loads with length
        // 17. Failures are counted rather than asserted inside the threads.
        if (add == nullptr || add(i, 1) != i + 1 || LoadStringA(module, 1, text, 32) != 17) {
          ++failures;
        }
        if (!FreeLibrary(module)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  int attaches = 0;
  int detaches = 0;
  for (const ProbeRecord& record : RecordsOf(TakeRecords(), "good")) {
    if (record.event == ProbeEvent::kAttach) {
      ++attaches;
      EXPECT_TRUE(record.staticsReady);
    }
    if (record.event == ProbeEvent::kDetach) ++detaches;
  }
  // The number of attaches depends on how the threads' references overlapped, anywhere from 1 to
  // all 200 rounds. Every attach must be matched by a detach, and each must see the module's
  // statics ready.
  EXPECT_GE(attaches, 1);
  EXPECT_EQ(attaches, detaches);
}

}  // namespace
