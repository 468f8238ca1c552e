// The registry shared by several processes: a forked child and the reg tool
// see what this process wrote and the other way round, processes writing at
// once lose nothing, and the reg tool's commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vireo/testing/platform_testing.h"

// The process environment, which RunReg copies into each tool's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The space inside the second segment is part of the key name and is kept in every path that uses
// it.
constexpr char kBase[] = "Software\\Arvenza \\Vireo\\dshow";

LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Reads a REG_DWORD. A value of another type or size answers ERROR_INVALID_FUNCTION, so callers
// expecting ERROR_SUCCESS see a failure, though the query may already have written into value.
LSTATUS GetDword(HKEY key, const char* name, DWORD* value) {
  DWORD type = 0, size = 4;
  LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  if (status == ERROR_SUCCESS && (type != REG_DWORD || size != 4)) return ERROR_INVALID_FUNCTION;
  return status;
}

// Creates or opens under HKEY_CURRENT_USER with all rights; disposition, when given, tells a new
// key from an existing one.
LSTATUS CreateKey(const char* path, HKEY* key, DWORD* disposition = nullptr) {
  return RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, nullptr, key, disposition);
}

// Runs `child` in a forked process and answers its exit status (its return
// value), or -1 when it did not exit normally.
int RunInChild(const std::function<int()>& child) {
  pid_t pid = fork();
  // _exit ends the child without static destructors or atexit handlers and without flushing
  // buffered output a second time; a failed fork gives -1, like an abnormal exit.
  if (pid == 0) _exit(child());
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(RegistryProcessTest, ForkedChildReadsWhatTheParentWroteAndTheParentWhatTheChildWrote) {
  HKEY key = nullptr;
  ASSERT_EQ(CreateKey(kBase, &key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "ParaTeam", 2), ERROR_SUCCESS);

  // Each failing step returns its own code, 10 to 14, so the assertion below shows which one
  // failed.
  int result = RunInChild([&] {
    // Its own connection (the parent's is not used across fork), the parent's handle.
    DWORD value = 0;
    if (GetDword(key, "ParaTeam", &value) != ERROR_SUCCESS || value != 2) return 10;
    HKEY child = nullptr;
    if (CreateKey("Software\\Arvenza \\Vireo\\dshowC", &child) != ERROR_SUCCESS) return 11;
    if (SetDword(child, "Gamma", 120) != ERROR_SUCCESS) return 12;
    // The value is overwritten through the inherited handle, and the parent checks this next.
    if (SetDword(key, "ParaTeam", 3) != ERROR_SUCCESS) return 13;
    return RegCloseKey(child) == ERROR_SUCCESS ? 0 : 14;
  });
  ASSERT_EQ(result, 0);

  DWORD value = 0;
  EXPECT_EQ(GetDword(key, "ParaTeam", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 3u);
  HKEY written = nullptr;
  // Opened with an upper-case path: names match without regard to case.
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\ARVENZA \\VIREO\\DSHOWC", 0, KEY_READ, &written),
      ERROR_SUCCESS);
  EXPECT_EQ(GetDword(written, "Gamma", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 120u);
  RegCloseKey(written);
  RegCloseKey(key);
}

// Each child writes its own values into the same keys, creates the same keys
// as the other and overwrites one shared value; they start together.
TEST(RegistryProcessTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kChildren = 2;
  constexpr int kKeys = 20;
  constexpr int kValuesPerKey = 10;
  int start[2];
  int report[2];
  // start releases the children together; report carries each child's count of keys it created.
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(report), 0);

  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      close(report[0]);
      char go = 0;
      // Blocks until the parent writes; a closed pipe with no byte ends the child with 20.
      if (read(start[0], &go, 1) != 1) _exit(20);
      int created = 0;
      for (int k = 0; k < kKeys; ++k) {
        std::string path = std::string("Software\\Concurrent\\Key") + std::to_string(k);
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (CreateKey(path.c_str(), &key, &disposition) != ERROR_SUCCESS) _exit(21);
        // Only the process whose call made the key sees REG_CREATED_NEW_KEY, so the counts summed
        // below must total kKeys.
        if (disposition == REG_CREATED_NEW_KEY) ++created;
        for (int v = 0; v < kValuesPerKey; ++v) {
          std::string name = "Child" + std::to_string(c) + "_" + std::to_string(v);
          // Each value is unique: child 1, key 3, value 4 gives 1034.
          if (SetDword(key, name.c_str(), static_cast<DWORD>(c * 1000 + k * 10 + v)) !=
              ERROR_SUCCESS) {
            _exit(22);
          }
          // Shared is overwritten after every value, so both children write it throughout and the
          // last write wins.
          if (SetDword(key, "Shared", static_cast<DWORD>(c)) != ERROR_SUCCESS) _exit(23);
        }
        RegCloseKey(key);
      }
      if (write(report[1], &created, sizeof created) != sizeof created) _exit(24);
      _exit(0);
    }
    children.push_back(pid);
  }
  // The parent closes the ends it does not use; if report[1] stayed open, the read loop below
  // would never see end of file.
  close(start[0]);
  close(report[1]);
  // One byte per child, and each child reads exactly one.
  const char go[kChildren] = {1, 1};
  ASSERT_EQ(write(start[1], go, kChildren), kChildren);
  close(start[1]);

  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // Counts are read after every child has exited, until the pipe reports end of file.
  int createdTotal = 0, created = 0;
  while (read(report[0], &created, sizeof created) == sizeof created) createdTotal += created;
  close(report[0]);
  EXPECT_EQ(createdTotal, kKeys) << "every key is created by exactly one process";

  for (int k = 0; k < kKeys; ++k) {
    std::string path = std::string("Software\\Concurrent\\Key") + std::to_string(k);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    for (int c = 0; c < kChildren; ++c) {
      for (int v = 0; v < kValuesPerKey; ++v) {
        std::string name = "Child" + std::to_string(c) + "_" + std::to_string(v);
        DWORD value = 0;
        ASSERT_EQ(GetDword(key, name.c_str(), &value), ERROR_SUCCESS) << path << " " << name;
        EXPECT_EQ(value, static_cast<DWORD>(c * 1000 + k * 10 + v));
      }
    }
    DWORD shared = 99;
    EXPECT_EQ(GetDword(key, "Shared", &shared), ERROR_SUCCESS);
    // Either child may have written last, so only the range is checked.
    EXPECT_LT(shared, static_cast<DWORD>(kChildren));
    RegCloseKey(key);
  }
}

struct ToolResult {
  // Stays -1 when the spawn fails or the tool does not exit normally.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the reg tool with `args`, `input` on its standard input, and the
// environment changed by `env` (an empty value removes the variable).
ToolResult RunReg(const std::vector<std::string>& args, const std::string& input = "",
                  const std::map<std::string, std::string>& env = {}) {
  // A counter gives each run its own folder, so output left by an earlier run is never read back.
  static int runs = 0;
  fs::path dir = fs::path(vireo::testing::PlatformRoot()) / ("reg-run-" + std::to_string(++runs));
  fs::create_directories(dir);
  // The tool's standard input comes from this file; an empty input means it reads end of file at
  // once.
  std::ofstream(dir / "in") << input;

  std::vector<std::string> environment;
  // Keeps each inherited variable whose name, the text before '=', is not in env.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (env.count(text.substr(0, text.find('='))) == 0) environment.push_back(text);
  }
  for (const auto& [name, value] : env) {
    // Variables in env are added only with a non-empty value, so an empty value leaves them out
    // entirely.
    if (!value.empty()) environment.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  // These pointers go into the strings of environment, which must not change size from here until
  // the spawn.
  for (std::string& text : environment) envp.push_back(text.data());
  envp.push_back(nullptr);
  // The tool path is argv[0] and also the file posix_spawn runs, with no PATH search.
  std::vector<std::string> words = {VIREO_REG_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (dir / "in").c_str(), O_RDONLY, 0);
  // Output and error streams go to truncated files, which are read back after the tool exits.
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  ToolResult result;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadFile(dir / "out");
  result.err = ReadFile(dir / "err");
  return result;
}

TEST(RegToolTest, AddedValuesAreReadByThisProcessAndQueryShowsWhatThisProcessWrote) {
  // The value 0x64 is hexadecimal and must come back as 100.
  ToolResult added = RunReg({"add", "HKCU\\Software\\Arvenza \\Vireo\\dshowB", "/v", "Gamma", "/t",
                             "REG_DWORD", "/d", "0x64", "/f"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_NE(added.out.find("The operation completed successfully."), std::string::npos);

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Arvenza \\Vireo\\dshowB", 0, KEY_ALL_ACCESS,
                          &key),
            ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(GetDword(key, "Gamma", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 100u);

  ASSERT_EQ(SetDword(key, "Contrast", 0x2a), ERROR_SUCCESS);
  // Six bytes: the five letters and the NUL.
  ASSERT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("Vireo"), 6),
            ERROR_SUCCESS);
  const BYTE eight[8] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 3};
  ASSERT_EQ(RegSetValueExA(key, "Blob", 0, REG_BINARY, eight, 8), ERROR_SUCCESS);
  HKEY sub = nullptr;
  ASSERT_EQ(CreateKey("Software\\Arvenza \\Vireo\\dshowB\\Inner", &sub), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(sub, "Deep", 7), ERROR_SUCCESS);
  RegCloseKey(sub);
  RegCloseKey(key);

  // Queried with the root's long name and a lower-case path; the subkey line keeps the path as
  // typed and the name Inner as created.
  ToolResult listed = RunReg({"query", "hkey_current_user\\software\\arvenza \\vireo\\dshowb"});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  for (const char* line :
       {"    Gamma    REG_DWORD    0x64\n", "    Contrast    REG_DWORD    0x2a\n",
        "    Name    REG_SZ    Vireo\n", "    Blob    REG_BINARY    DEADBEEF00010203\n",
        "HKEY_CURRENT_USER\\software\\arvenza \\vireo\\dshowb\\Inner\n"}) {
    // The binary value is printed as upper-case hex of its eight bytes, with no separators.
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << "in:\n" << listed.out;
  }
  EXPECT_EQ(listed.out.find("Deep"), std::string::npos) << "only /s goes below the key";

  // With /s the query descends, printing Inner's header followed by its Deep value.
  ToolResult deep = RunReg({"query", "HKCU\\Software\\Arvenza \\Vireo", "/s"});
  ASSERT_EQ(deep.exitCode, 0) << deep.err;
  EXPECT_NE(deep.out.find("HKEY_CURRENT_USER\\Software\\Arvenza \\Vireo\\dshowB\\Inner\n"
                          "    Deep    REG_DWORD    0x7\n"),
            std::string::npos)
      << deep.out;

  // A key alone, and a default value.
  ASSERT_EQ(RunReg({"add", "HKCU\\Software\\Tool Key Only"}).exitCode, 0);
  HKEY only = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tool Key Only", 0, KEY_READ, &only),
            ERROR_SUCCESS);
  // /ve sets the unnamed default value, which RegQueryValueExA reads with a null name; its size,
  // 13, is 12 characters plus the NUL.
  ASSERT_EQ(RunReg({"add", "HKCU\\Software\\Tool Key Only", "/ve", "/d", "Vireo Filter"}).exitCode,
            0);
  char text[32] = {};
  DWORD size = sizeof text;
  EXPECT_EQ(RegQueryValueExA(only, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "Vireo Filter");
  EXPECT_EQ(size, 13u);
  RegCloseKey(only);
  ToolResult unnamed = RunReg({"query", "HKCU\\Software\\Tool Key Only", "/ve"});
  EXPECT_NE(unnamed.out.find("    (Default)    REG_SZ    Vireo Filter\n"), std::string::npos)
      << unnamed.out;

  // A lower-case value name finds Name, and only that value is printed.
  ToolResult one = RunReg({"query", "HKCU\\Software\\Arvenza \\Vireo\\dshowB", "/v", "name"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_NE(one.out.find("    Name    REG_SZ    Vireo\n"), std::string::npos) << one.out;
  EXPECT_EQ(one.out.find("Gamma"), std::string::npos) << one.out;
}

TEST(RegToolTest, DeleteRemovesAValueOrAWholeKeyAndAsksFirstWithoutForce) {
  HKEY key = nullptr;
  ASSERT_EQ(CreateKey("Software\\Tool Delete\\Sub", &key), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "Keep", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(key, "Drop", 2), ERROR_SUCCESS);

  // Without /f the tool asks first; "no" on stdin declines with exit 1, and the value stays.
  ToolResult declined =
      RunReg({"delete", "HKCU\\Software\\Tool Delete\\Sub", "/v", "Drop"}, "no\n");
  EXPECT_EQ(declined.exitCode, 1);
  DWORD value = 0;
  EXPECT_EQ(GetDword(key, "Drop", &value), ERROR_SUCCESS);

  ToolResult confirmed =
      RunReg({"delete", "HKCU\\Software\\Tool Delete\\Sub", "/v", "Drop"}, "yes\n");
  EXPECT_EQ(confirmed.exitCode, 0) << confirmed.err;
  EXPECT_EQ(GetDword(key, "Drop", &value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetDword(key, "Keep", &value), ERROR_SUCCESS);

  // Overwriting an existing value without /f also asks; the empty stdin gives no yes, so the tool
  // exits 1 and the value keeps 1.
  ToolResult overwriteDeclined = RunReg(
      {"add", "HKCU\\Software\\Tool Delete\\Sub", "/v", "Keep", "/t", "REG_DWORD", "/d", "5"});
  EXPECT_EQ(overwriteDeclined.exitCode, 1);
  EXPECT_EQ(GetDword(key, "Keep", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);

  ToolResult whole = RunReg({"delete", "HKCU\\Software\\Tool Delete", "/f"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  // The handle still open on the deleted subkey now answers ERROR_KEY_DELETED.
  EXPECT_EQ(GetDword(key, "Keep", &value), ERROR_KEY_DELETED);
  RegCloseKey(key);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Tool Delete", 0, KEY_READ, &gone),
            ERROR_FILE_NOT_FOUND);
}

TEST(RegToolTest, FailuresAndBadCommandLinesExitNonZeroWithAMessage) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // Exit 1 is for a command that runs but fails, and 2 for one the tool rejects; each message is
  // looked for in standard error. 0x100000000 is one past the largest DWORD.
  const Case cases[] = {
      {{"query", "HKCU\\Software\\No Such Key"}, 1, "unable to find"},
      {{"query", "HKCU\\Software", "/v", "NoSuchValue"}, 1, "unable to find"},
      {{"delete", "HKCU\\Software\\No Such Key", "/f"}, 1, "unable to find"},
      {{"delete", "HKCU", "/f"}, 2, "root key"},
      {{"query", "HKXX\\Software"}, 2, "Invalid key name"},
      {{"frobnicate", "HKCU\\Software"}, 2, "Unknown operation"},
      {{"add", "HKCU\\Software\\T", "/t", "REG_DWORD", "/d", "twelve", "/f"}, 2, "Invalid"},
      {{"add", "HKCU\\Software\\T", "/t", "REG_DWORD", "/d", "0x100000000", "/f"}, 2, "Invalid"},
      {{"add", "HKCU\\Software\\T", "/t", "REG_BINARY", "/d", "ABC", "/f"}, 2, "hex"},
      {{"add", "HKCU\\Software\\T", "/t", "REG_WHATEVER", "/f"}, 2, "Unsupported type"},
      {{"query", "HKCU\\Software", "/v"}, 2, "/v"},
      {{"add", "HKCU\\Software\\\\Empty", "/f"}, 1, "parameter"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    ToolResult result = RunReg(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND)
      << "a refused add writes nothing";

  ToolResult help = RunReg({"--help"});
  // --help exits 0 and prints the usage to standard output.
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("reg query"), std::string::npos);
}

// Without VIREO_PLATFORM_ROOT the registry lives in the user's data folder,
// which is created with its parents.
TEST(RegToolTest, DefaultPlatformRootIsInTheUsersDataFolder) {
  fs::path scratch = fs::path(vireo::testing::PlatformRoot()) / "default-root";
  struct Case {
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  // An empty value removes a variable: the first case keeps XDG_DATA_HOME, and the second removes
  // it too, so HOME decides.
  const Case cases[] = {
      {{{"VIREO_PLATFORM_ROOT", ""}, {"XDG_DATA_HOME", (scratch / "xdg").string()}},
       scratch / "xdg" / "vireo-platform"},
      {{{"VIREO_PLATFORM_ROOT", ""}, {"XDG_DATA_HOME", ""}, {"HOME", (scratch / "home").string()}},
       scratch / "home" / ".local" / "share" / "vireo-platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.string());
    ToolResult added =
        RunReg({"add", "HKLM\\Software\\Where", "/v", "Here", "/d", "yes", "/f"}, "", c.env);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_TRUE(fs::is_regular_file(c.expected / "registry.sqlite3"));
    ToolResult queried = RunReg({"query", "HKLM\\Software\\Where", "/v", "Here"}, "", c.env);
    EXPECT_NE(queried.out.find("REG_SZ    yes"), std::string::npos) << queried.out;
  }
  // And none of it went into this process's registry.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Where", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
