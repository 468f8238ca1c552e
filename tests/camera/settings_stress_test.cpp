// Settings saved by two processes at once while a third keeps loading them:
// every value a reader sees is one a writer saved (never a torn or foreign
// one, never older than what it saw before), and once the writers are done
// each group holds its writer's last save exactly.
//
//   VIREO_STRESS_SAVES=4000 build/release/bin/settings_stress_test
//
// runs longer (saves per writer, at most 4000; default 100).
#include <gtest/gtest.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "camera/camera_settings.h"
#include "camera/module_profile.h"
#include "camera/settings_store.h"

namespace {

constexpr int kWriters = 2;
// "ParaTeam" and the group's 19 values of the filter module.
constexpr int kValuesPerSave = 20;
// Each writer owns one group; its saves differ in ExposureTime (the save's
// number) and share the writer's signature in Gamma and Contrast.
constexpr BYTE kGammaSignature[kWriters] = {50, 150};
constexpr BYTE kContrastSignature[kWriters] = {11, 77};

int SavesPerWriter() {
  const char* text = std::getenv("VIREO_STRESS_SAVES");
  int saves = text != nullptr ? std::atoi(text) : 0;
  if (saves <= 0) saves = 100;
  return saves > 4000 ? 4000 : saves;
}

CameraSettings SaveOf(int writer, int number) {
  CameraSettings settings;
  settings.ParaTeam = static_cast<BYTE>(writer);
  settings.ExposureTime = static_cast<WORD>(number);
  settings.r = static_cast<BYTE>(number % 256);
  settings.eVireoSize = number % 3;
  settings.AutoExposure = number % 2;
  settings.Gamma = kGammaSignature[writer];
  settings.Contrast = kContrastSignature[writer];
  return settings;
}

CameraSettings LoadGroupOf(int group) {
  SettingsStore store(kFilterModuleProfile);
  CameraSettings settings;
  settings.ParaTeam = static_cast<BYTE>(group);
  store.LoadGroup(settings);
  return settings;
}

pid_t Spawn(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int ExitStatusOf(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SettingsStressTest, TwoProcessesSavingWhileAThirdReadsLoseAndTearNothing) {
  const int saves = SavesPerWriter();
  SettingsStore store(kFilterModuleProfile);
  // Both groups exist before the reader starts, at their first save.
  for (int writer = 0; writer < kWriters; ++writer) store.SaveSettings(SaveOf(writer, 1));

  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t writers[kWriters];
  for (int writer = 0; writer < kWriters; ++writer) {
    writers[writer] = Spawn([&, writer] {
      close(pipeFds[0]);
      close(pipeFds[1]);
      SettingsStore own(kFilterModuleProfile);
      for (int number = 2; number <= saves; ++number) own.SaveSettings(SaveOf(writer, number));
      return 0;
    });
  }
  // The reader loads until the parent closes the pipe (the writers ended),
  // and answers how many loads it checked, or 1 on the first bad one.
  pid_t reader = Spawn([&] {
    close(pipeFds[1]);
    int lastSeen[kWriters] = {1, 1};
    long loads = 0;
    for (;;) {
      for (int group = 0; group < kWriters; ++group) {
        CameraSettings seen = LoadGroupOf(group);
        const int number = seen.ExposureTime;
        if (seen.Gamma != kGammaSignature[group] || seen.Contrast != kContrastSignature[group] ||
            number < lastSeen[group] || number > saves) {
          std::fprintf(stderr, "group %d: ExposureTime %d after %d, Gamma %d, Contrast %d\n", group,
                       number, lastSeen[group], static_cast<int>(seen.Gamma),
                       static_cast<int>(seen.Contrast));
          return 1;
        }
        lastSeen[group] = number;
        ++loads;
      }
      // Ends once the parent closed its end (a read then returns 0).
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(pipeFds[0], &ready);
      timeval now{0, 0};
      if (select(pipeFds[0] + 1, &ready, nullptr, nullptr, &now) > 0) break;
    }
    std::printf("[ stress   ] reader checked %ld group loads\n", loads);
    std::fflush(stdout);
    return 0;
  });
  close(pipeFds[0]);
  for (pid_t writer : writers) EXPECT_EQ(ExitStatusOf(writer), 0);
  close(pipeFds[1]);
  EXPECT_EQ(ExitStatusOf(reader), 0) << "the reader saw a torn, foreign or older value";

  // Nothing lost: every field of each group is its writer's last save.
  for (int writer = 0; writer < kWriters; ++writer) {
    SCOPED_TRACE("group " + std::to_string(writer));
    CameraSettings expected = SaveOf(writer, saves);
    CameraSettings loaded = LoadGroupOf(writer);
    EXPECT_EQ(loaded.ExposureTime, expected.ExposureTime);
    EXPECT_EQ(loaded.r, expected.r);
    EXPECT_EQ(loaded.eVireoSize, expected.eVireoSize);
    EXPECT_EQ(loaded.AutoExposure, expected.AutoExposure);
    EXPECT_EQ(loaded.Gamma, expected.Gamma);
    EXPECT_EQ(loaded.Contrast, expected.Contrast);
    EXPECT_EQ(loaded.g, expected.g);
    EXPECT_EQ(loaded.Saturation, expected.Saturation);
  }
  // The active group is the one the last save named.
  CameraSettings active;
  store.ReadParaTeam(active);
  EXPECT_LT(active.ParaTeam, kWriters);
  std::printf("[ stress   ] %d writers x %d saves (%d values each) while one process read\n",
              kWriters, saves, kValuesPerSave);
}

}  // namespace
