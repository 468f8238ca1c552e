// ARVCAMDEMO without a window, run as its own process the way the README
// shows, against the simulated camera of that process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_run.h"
#include "demo/demo_app_names.h"
#include "demo/headless_run.h"
#include "demo/snapshot_name.h"
#include "image_decode.h"
#include "vireo/testing/platform_testing.h"

namespace {

namespace fs = std::filesystem;

using RunResult = vireo::testing::CommandRun;

// Arguments are appended after one space as they stand, so callers quote nothing and pass paths
// verbatim.
RunResult RunDemo(const std::string& arguments) {
  return vireo::testing::RunCommand(std::string(VIREO_ARVCAMDEMO_PATH) + " " + arguments);
}

std::vector<fs::path> FilesWithExtension(const fs::path& dir, const char* extension) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == extension) files.push_back(entry.path());
  }
  return files;
}

class HeadlessDemoTest : public ::testing::Test {
 protected:
  // Each test writes into its own directory named after the test, so the extension counts see only
  // its files.
  void SetUp() override {
    dir_ = fs::path(vireo::testing::PlatformRoot()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir_);
  }
  fs::path dir_;
};

TEST_F(HeadlessDemoTest, PlaysAndLeavesDecodableSnapshots) {
  // Two snapshots straight after each other: mostly within one second, so
  // they share a name and the second must not replace the first.
  const RunResult run = RunDemo("--snap 1 --format png,jpg --count 2 --dir " + dir_.string());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("1 camera found"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Playing 640x480"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Wrote "), std::string::npos) << run.output;

  const auto pngs = FilesWithExtension(dir_, ".png");
  const auto jpgs = FilesWithExtension(dir_, ".jpg");
  // Two snaps in two formats each give four files. Two of each extension means the same-second
  // names kept both snaps.
  ASSERT_EQ(pngs.size(), 2u) << run.output;
  ASSERT_EQ(jpgs.size(), 2u) << run.output;
  for (const auto& png : pngs) {
    SCOPED_TRACE(png.string());
    EXPECT_EQ(png.filename().string()[0], 'P');
    const auto image = vireo::testing::DecodePngFile(png.string());
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
  }
  for (const auto& jpg : jpgs) {
    SCOPED_TRACE(jpg.string());
    const auto image = vireo::testing::DecodeJpegFile(jpg.string());
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
  }
}

// Preview 2 plays at 640×480 while capture 1 writes a 1024×768 BMP, so the two sizes are set
// separately.
TEST_F(HeadlessDemoTest, CaptureSizeMayDifferFromThePreview) {
  const RunResult run =
      RunDemo("--snap 0 --format bmp --preview 2 --capture 1 --dir " + dir_.string());
  ASSERT_EQ(run.status, 0) << run.output;
  const auto bmps = FilesWithExtension(dir_, ".bmp");
  ASSERT_EQ(bmps.size(), 1u);
  const auto image = vireo::testing::DecodeBmpFile(bmps[0].string());
  EXPECT_EQ(image.width, 1024);
  EXPECT_EQ(image.height, 768);
}

TEST_F(HeadlessDemoTest, ASecondInstanceIsRefused) {
  // This process holds the program's mutex, as a running demo does.
  HANDLE running = CreateMutexA(NULL, TRUE, kDemoMutexName);
  ASSERT_NE(running, nullptr);
  const RunResult run = RunDemo("--snap 0 --format png --dir " + dir_.string());
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_TRUE(fs::is_empty(dir_));
  // Releasing and closing the only handle removes the mutex, so the next run starts normally with
  // status 0.
  ReleaseMutex(running);
  CloseHandle(running);

  // Gone with the last handle: the next start runs.
  const RunResult again = RunDemo("--snap 0 --format png --dir " + dir_.string());
  EXPECT_EQ(again.status, 0) << again.output;
}

TEST_F(HeadlessDemoTest, ARunningDemoIsSeenFromOtherProcessesUntilItEnds) {
  // No demo is running before this test starts.
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kDemoMutexName), nullptr);
  const std::string command = std::string(VIREO_ARVCAMDEMO_PATH) + " --snap 2 --format bmp --dir " +
                              dir_.string() + " 2>&1";
  std::FILE* running = popen(command.c_str(), "r");
  ASSERT_NE(running, nullptr);
  // The other program holds the name once it has started; wait for that
  // (bounded, in case it never starts).
  HANDLE seen = nullptr;
  // Polls up to 3000 times, 10 ms apart, until the started demo has created the mutex.
  for (int poll = 0; poll < 3000 && seen == nullptr; ++poll) {
    seen = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kDemoMutexName);
    if (seen == nullptr) Sleep(10);
  }
  EXPECT_NE(seen, nullptr);
  // This process's handle is closed at once, so it does not keep the mutex alive after the demo
  // exits.
  if (seen != nullptr) CloseHandle(seen);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, running) != nullptr) output += buffer;
  // Reading to end of output waits for the demo to finish; pclose then returns its wait status.
  const int status = pclose(running);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // Gone with the process.
  EXPECT_EQ(OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kDemoMutexName), nullptr);
}

TEST_F(HeadlessDemoTest, MistakesOnTheCommandLineAreExplained) {
  // Each argument set is malformed and must give exit status 2 and the usage text.
  const char* wrong[] = {
      "--snap",          "--snap x", "--snap 1 --format gif", "--snap 1 --preview 3", "--bogus",
      "--play --snap 1", "--setup"};
  for (const char* arguments : wrong) {
    SCOPED_TRACE(arguments);
    const RunResult run = RunDemo(arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("usage: ARVCAMDEMO"), std::string::npos);
  }
}

TEST(SnapshotNameTest, MonthDayHourMinuteSecond) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = 3;
  t.wDay = 15;
  t.wHour = 14;
  t.wMinute = 25;
  t.wSecond = 30;
  // Month, day, hour, minute and second, two digits each: 3, 15, 14, 25, 30 become "0315142530".
  // The year is not used.
  EXPECT_EQ(SnapshotBasePath("C:\\demo\\", t), "C:\\demo\\P0315142530");
  t.wYear = 2027;  // a year later: the same name (the library keeps both files)
  EXPECT_EQ(SnapshotBasePath("/x/", t), "/x/P0315142530");
  // The program folder ends with a path separator and exists.
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder.back() == '/' || folder.back() == '\\');
  EXPECT_TRUE(fs::exists(folder));
}

}  // namespace
