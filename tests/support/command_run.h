// Running a program from a test the way a user's shell does, for tests of
// the command-line tools and programs: what it printed (standard error
// joined to standard output) and how it exited.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vireo::testing {

struct CommandRun {
  int status = -1;  // the exit code; -1 when it could not start or did not exit normally
  std::string output;
};

inline CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (const size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
    run.output.append(buffer, got);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace vireo::testing
