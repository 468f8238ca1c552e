// vireo-capture, regsvr and reg run as programs, the way a user or a script
// runs them: arguments checked before anything is touched, failures that
// stop the capture with their cause and exit code, signals that leave only
// complete files, streams a player can read, settings kept for the run
// only, and registry trouble named by its file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vireo/testing/platform_testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Run and the tests fill these fields with brace initialization by position, so their order
// matters. A descriptor left at -1 leaves the test's own standard output or error to the child.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  fs::path cwd;
  int out = -1;  // descriptors for the child's standard output and error
  int err = -1;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::vector<std::string> env;  // NAME=VALUE added to the environment
};

// Returns the child's pid to the parent; the child never returns. The program path goes to execv
// as it is, with no PATH search, and is also argv[0]. Exit codes 126 (directory not entered) and
// 127 (program not started) are what Wait then reports.
pid_t Start(const Launch& launch) {
  std::vector<std::string> words = {launch.program};
  words.insert(words.end(), launch.args.begin(), launch.args.end());
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Child: only async-signal-safe work until exec.
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
  // Standard input is /dev/null, so a tool never reads from the test's terminal.
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  // The copies made by dup2 do not carry O_CLOEXEC, so they survive exec as the child's output
  // while the originals that Run opened with it close.
  if (launch.out >= 0) dup2(launch.out, 1);
  if (launch.err >= 0) dup2(launch.err, 2);
  // Writes past this size then fail, which FileWriteFailureNamesTheFile uses to break a frame file
  // partway.
  if (launch.fileSizeLimit != RLIM_INFINITY) {
    rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // putenv keeps pointers into launch's strings, which stay valid in the child's copy of memory
  // until exec. A name given here, such as VIREO_PLATFORM_ROOT, overrides the value the test
  // program set.
  for (const std::string& entry : launch.env) putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The exit code, 128 + signal for a killed child, -1 when it did not end in
// time (it is killed then).
int Wait(pid_t pid, std::chrono::seconds limit = 120s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // Polls with WNOHANG every 10 ms instead of blocking, so a hung tool can be killed at the
    // deadline. A child killed by SIGKILL maps to 137.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The blocking waitpid after SIGKILL reaps the child, so no zombie is left.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
}

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

class ToolTest : public ::testing::Test {
 protected:
  // Registers the module silently (/s) before any test of the suite. ArgumentTest and SignalTest
  // inherit this, so it runs once for each of the three suites.
  static void SetUpTestSuite() {
    const Result registered = Run(VIREO_REGSVR_TOOL, {"/s", VIREO_AX_PATH});
    ASSERT_EQ(registered.code, 0) << registered.err;
  }

  // Each test gets an empty folder named after it under the platform root. A parameterized name
  // holds a slash, as in EndsWithItsCodeAndCause/Unknown, so that folder is nested one level
  // deeper.
  void SetUp() override {
    scratch_ =
        fs::path(vireo::testing::PlatformRoot()) /
        ("run-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }

  // Runs a program to its end with standard output and error in files.
  static Result Run(const std::string& program, const std::vector<std::string>& args,
                    const fs::path& cwd = {}, rlim_t fileSizeLimit = RLIM_INFINITY,
                    const std::vector<std::string>& env = {}) {
    // Output goes to files rather than pipes, so a tool that writes a lot never blocks on a full
    // pipe while this thread only polls in Wait. Every call truncates the same io/out and io/err,
    // so one Run's results must be read before the next Run starts.
    const fs::path dir = fs::path(vireo::testing::PlatformRoot()) / "io";
    fs::create_directories(dir);
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Launch launch{program, args, cwd, out, err, fileSizeLimit, env};
    Result result;
    result.code = Wait(Start(launch));
    close(out);
    close(err);
    // Read only after the child has ended and the descriptors are closed, so the files hold
    // everything it wrote.
    result.out = ReadFile(dir / "out");
    result.err = ReadFile(dir / "err");
    return result;
  }
  Result Capture(const std::vector<std::string>& args) {
    // Runs the capture tool in the test's scratch folder, so relative output folders such as shots
    // land there.
    return Run(VIREO_CAPTURE_TOOL, args, scratch_);
  }

  // Reads one DWORD from the capture settings key of the current user. 0xFFFFFFFF stands for a key
  // or value that cannot be read, so a before-and-after comparison still works for a value that
  // was never stored.
  static DWORD StoredDword(const char* name) {
    HKEY key = nullptr;
    DWORD value = 0xFFFFFFFF;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Arvenza \\Vireo\\dshow", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
      DWORD size = sizeof(value);
      if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS) {
        value = 0xFFFFFFFF;
      }
      RegCloseKey(key);
    }
    return value;
  }

  fs::path scratch_;
};

// A PNG that was written to its end: signature first, IEND chunk last.
bool CompletePng(const fs::path& path) {
  // The 20-byte floor keeps both compares inside the string. A PNG ends with the IEND type
  // followed by its 4-byte CRC, hence size - 8.
  const std::string bytes = ReadFile(path);
  return bytes.size() > 20 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 &&
         bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

// directory_iterator yields entries in no set order, so the names are sorted before comparison. It
// throws if the folder does not exist, so callers need the folder to be there.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* says;  // in standard error, or standard output for code 0
};

class ArgumentTest : public ToolTest, public ::testing::WithParamInterface<ArgumentCase> {};

// An empty says, as in DryRun, matches any output because find of an empty string returns 0, so
// that case checks only the exit code. The names also become test names, so they must be unique
// identifiers.
const ArgumentCase kArgumentCases[] = {
    {"Unknown", {"--bogus"}, 2, "unknown argument '--bogus'"},
    {"NoFrames", {"-n", "0"}, 2, "--frames wants a whole number from 1"},
    {"MissingValue", {"--seconds"}, 2, "--seconds needs a value"},
    {"OddSize", {"--size", "800x600"}, 2, "--size is 0, 1, 2, 2048x1536"},
    {"PngToStdout", {"-o", "-", "--format", "png"}, 2, "standard output takes raw or y4m"},
    {"Y4mToFolder", {"--format", "y4m"}, 2, "y4m is a stream for '-o -'"},
    {"TwoGains", {"--wb", "105,64"}, 2, "--wb wants three gains"},
    {"ExposureZero", {"--exposure", "0"}, 2, "--exposure wants a whole number from 1 to 4000"},
    {"BadSwitchValue", {"--mono", "maybe"}, 2, "--mono is on or off"},
    {"SwitchWithValue", {"--json=yes"}, 2, "--json takes no value"},
    {"UnreadableScene",
     {"--scene", "/nonexistent/scene.ppm", "-n", "1"},
     2,
     "neither chart, landscape nor a readable"},
    {"NoSuchDevice", {"-d", "7", "-n", "1", "--no-save"}, 3, "no video input device '7'"},
    {"CameraUnplugged", {"--unplugged", "-n", "1", "--no-save"}, 4, "could not be started"},
    {"Help", {"--help"}, 0, "Usage: vireo-capture"},
    {"DryRun", {"--dry-run", "-n", "3", "--gamma", "150"}, 0, ""},
    {"List", {"--list"}, 0, "2048x1536  RGB24 (bgr24)  6.67 fps, 12.01 fps at high speed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ArgumentTest, ::testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each ends with its exit code and says why; none creates the default
// output folder where it was started.
TEST_P(ArgumentTest, EndsWithItsCodeAndCause) {
  const ArgumentCase& c = GetParam();
  const Result result = Capture(c.args);
  EXPECT_EQ(result.code, c.code) << result.err;
  // Cases with code 0 are checked on standard output, all others on standard error.
  const std::string& said = c.code == 0 ? result.out : result.err;
  EXPECT_NE(said.find(c.says), std::string::npos) << said;
  // A rejected or informational run must not leave a captures folder in the scratch folder.
  EXPECT_FALSE(fs::exists(scratch_ / "captures"));
}

TEST_F(ToolTest, FramesGoIntoTheFolderNumberedOnWithoutOverwriting) {
  // Here -s 2 gives 640x480, as the summary line checks, and frames 1 to 3 go into shots.
  Result first = Capture({"--fast", "-n", "3", "-o", "shots", "-s", "2"});
  ASSERT_EQ(first.code, 0) << first.err;
  EXPECT_NE(first.out.find("Captured 3 frames of 640x480"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Wrote 3 frames to shots"), std::string::npos) << first.out;
  const std::string frameOne = ReadFile(scratch_ / "shots" / "frame-000001.png");

  // The second run finds frames 1 to 3 already there and numbers on from 4. Frame 1 must stay
  // unchanged byte for byte.
  Result second = Capture({"--fast", "-n", "2", "-o", "shots", "-s", "2", "--json"});
  ASSERT_EQ(second.code, 0) << second.err;
  const std::vector<std::string> expected = {"frame-000001.png", "frame-000002.png",
                                             "frame-000003.png", "frame-000004.png",
                                             "frame-000005.png"};
  EXPECT_EQ(Names(scratch_ / "shots"), expected);
  EXPECT_EQ(ReadFile(scratch_ / "shots" / "frame-000001.png"), frameOne);
  for (const std::string& name : expected) EXPECT_TRUE(CompletePng(scratch_ / "shots" / name));
  // The JSON summary alone on standard output; the progress on standard error.
  EXPECT_EQ(second.out.find("{\"status\": \"done\", \"exit_code\": 0"), 0u) << second.out;
  for (const char* field :
       {"\"frames\": 2,", "\"written\": 2,", "\"dropped\": 0,",
        "\"first_file\": \"shots/frame-000004.png\"", "\"last_file\": \"shots/frame-000005.png\"",
        "\"exposure_rows\": ", "\"gain\": ", "\"fps\": "}) {
    EXPECT_NE(second.out.find(field), std::string::npos) << field << " in " << second.out;
  }
  // With --json the human summary moves to standard error, so standard output holds only the JSON.
  EXPECT_EQ(second.out.find("Captured"), std::string::npos);
  EXPECT_NE(second.err.find("Captured 2 frames"), std::string::npos);
}

TEST_F(ToolTest, OneFrameIsSpokenOfInTheSingular) {
  const Result result = Capture({"--fast", "-n", "1", "-o", "one"});
  ASSERT_EQ(result.code, 0) << result.err;
  EXPECT_NE(result.out.find("Captured 1 frame of 1024x768\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Wrote 1 frame to one"), std::string::npos) << result.out;
}

// YUV4MPEG2 carries its size and rate; raw BGR24 comes with the player's
// command on standard error.
TEST_F(ToolTest, StreamsToStandardOutputAreWholeFrames) {
  Result y4m = Capture({"--fast", "-n", "2", "-o", "-", "--format", "y4m"});
  ASSERT_EQ(y4m.code, 0) << y4m.err;
  const std::string header = "YUV4MPEG2 W1024 H768 F10000000:";
  ASSERT_EQ(y4m.out.compare(0, header.size(), header), 0) << y4m.out.substr(0, 80);
  const size_t headerEnd = y4m.out.find('\n');
  // Each 4:2:0 frame is its FRAME marker plus 1024*768 luma bytes and half as many chroma bytes: 6
  // + 786432 + 393216 = 1179654.
  const size_t frameBytes = 6 + 1024 * 768 * 3 / 2;
  // Only the header line and two whole frames follow, so the stream ends on a frame boundary.
  ASSERT_EQ(y4m.out.size(), headerEnd + 1 + 2 * frameBytes);
  EXPECT_EQ(y4m.out.compare(headerEnd + 1, 6, "FRAME\n"), 0);
  EXPECT_EQ(y4m.out.compare(headerEnd + 1 + frameBytes, 6, "FRAME\n"), 0);

  Result raw = Capture({"--fast", "-n", "2", "-o", "-", "-s", "640x480"});
  ASSERT_EQ(raw.code, 0) << raw.err;
  // Raw BGR24 has no header or markers: 2 frames of 640*480*3 bytes make 1843200.
  EXPECT_EQ(raw.out.size(), 2u * 640 * 480 * 3);
  EXPECT_NE(raw.err.find("ffplay -f rawvideo -pixel_format bgr24 -video_size 640x480 "
                         "-framerate 21.84 -"),
            std::string::npos)
      << raw.err;
}

// A reader that goes away ends the capture at once, with the cause.
TEST_F(ToolTest, ClosedPipeEndsTheCapture) {
  int pipeFds[2];
  // O_CLOEXEC keeps the read end out of the tool. Once this process closes it, no reader is left
  // and the tool's writes fail with a broken pipe.
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  const fs::path errPath = scratch_ / "err";
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Launch launch{VIREO_CAPTURE_TOOL,
                {"--fast", "-t", "600", "-o", "-", "--format", "y4m"},
                scratch_,
                pipeFds[1],
                err,
                RLIM_INFINITY,
                {}};
  const pid_t pid = Start(launch);
  // Closing the parent's copies leaves the tool as the only writer. read then returns 0 if the
  // tool ends early, instead of blocking forever.
  close(pipeFds[1]);
  close(err);
  // Take the header and part of a frame, then hang up like '| head -c'.
  char buffer[4096];
  size_t got = 0;
  // Reads 100000 bytes, past the one-line header, before hanging up.
  while (got < 100000) {
    const ssize_t n = read(pipeFds[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(pipeFds[0]);
  ASSERT_GE(got, 100000u);
  // A tool killed by SIGPIPE would show here as 141. The expected 7 means the tool noticed the
  // failed write and exited with its own code.
  EXPECT_EQ(Wait(pid, 60s), 7);
  const std::string said = ReadFile(errPath);
  EXPECT_NE(said.find("cannot write to standard output: Broken pipe (the reader closed it)"),
            std::string::npos)
      << said;
}

// A disk that fills up: the stream's writes fail with no space left.
TEST_F(ToolTest, FullDiskEndsTheCapture) {
  // Opening /dev/full succeeds, but every write to it fails with ENOSPC.
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const fs::path errPath = scratch_ / "err";
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Launch launch{VIREO_CAPTURE_TOOL,
                {"--fast", "-t", "600", "-o", "-"},
                scratch_,
                full,
                err,
                RLIM_INFINITY,
                {}};
  // -t 600 asks for a long run, so the capture must stop on its own at the first failed write,
  // within Wait's 60 s.
  EXPECT_EQ(Wait(Start(launch), 60s), 7);
  close(full);
  close(err);
  const std::string said = ReadFile(errPath);
  EXPECT_NE(said.find("cannot write to standard output: No space left on device"),
            std::string::npos)
      << said;
}

// A file that cannot be written whole (here: larger than the process may
// write, as a nearly full disk would make it) stops the capture and names the
// file; no partial frame is left under a frame's name.
TEST_F(ToolTest, FileWriteFailureNamesTheFile) {
  // A limit of 300 KiB, 307200 bytes, makes any file write past that size fail with EFBIG,
  // reported as File too large.
  const Result result = Run(VIREO_CAPTURE_TOOL, {"--fast", "-t", "600", "-o", "small"}, scratch_,
                            /*fileSizeLimit=*/300 * 1024);
  EXPECT_EQ(result.code, 7) << result.err;
  EXPECT_NE(result.err.find("cannot write small/frame-0000"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
  // An empty folder means the failed frame left neither its final file nor a partial one.
  EXPECT_TRUE(Names(scratch_ / "small").empty());
}

struct SignalCase {
  const char* name;
  int signal;
  int code;
  const char* says;
};

class SignalTest : public ToolTest, public ::testing::WithParamInterface<SignalCase> {};

// 130 and 143 are 128 plus SIGINT (2) and SIGTERM (15). Wait gives the same number whether the
// tool exits with that code or dies of the signal.
INSTANTIATE_TEST_SUITE_P(Signals, SignalTest,
                         ::testing::Values(SignalCase{"CtrlC", SIGINT, 130, "Interrupted."},
                                           SignalCase{"Term", SIGTERM, 143, "Terminated."}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stopped by a signal: every frame taken is a complete file, and the exit
// code tells which signal it was.
TEST_P(SignalTest, LeavesOnlyCompleteFiles) {
  const fs::path outPath = scratch_ / "out";
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Standard output and error share one file, so the message is found whichever stream carries it.
  Launch launch{VIREO_CAPTURE_TOOL,
                {"--fast", "-t", "600", "-s", "0", "-o", "frames"},
                scratch_,
                out,
                out,
                RLIM_INFINITY,
                {}};
  const pid_t pid = Start(launch);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waits up to 60 s for the third frame file, so the signal arrives mid-capture with frames
  // already written. The signal is sent either way.
  while (std::chrono::steady_clock::now() < deadline &&
         !fs::exists(scratch_ / "frames" / "frame-000003.png")) {
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, GetParam().signal);
  EXPECT_EQ(Wait(pid, 60s), GetParam().code);
  close(out);
  EXPECT_NE(ReadFile(outPath).find(GetParam().says), std::string::npos);
  const std::vector<std::string> names = Names(scratch_ / "frames");
  // At least three files, since frame-000003.png existed before the signal was sent.
  ASSERT_GE(names.size(), 3u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // A name containing .part would be a file caught in the middle of a write.
    EXPECT_EQ(name.find(".part"), std::string::npos);
    EXPECT_TRUE(CompletePng(scratch_ / "frames" / name));
  }
}

// Settings and a size given for one run stay with that run unless --store.
TEST_F(ToolTest, CommandLineSettingsAreStoredOnlyWhenAsked) {
  // This first run records the baseline that later runs are checked against. HFlip is not
  // asserted, and if it is unset StoredDword reports 0xFFFFFFFF, which still compares equal later.
  ASSERT_EQ(Capture({"--fast", "-n", "1", "--no-save"}).code, 0);
  const DWORD size = StoredDword("eVireoSize");
  const DWORD gamma = StoredDword("Gamma");
  const DWORD hflip = StoredDword("HFlip");
  ASSERT_EQ(size, 1u);
  ASSERT_EQ(gamma, 100u);

  Result run = Capture({"--fast", "-n", "1", "--no-save", "-s", "2048x1536", "--gamma", "150",
                        "--hflip", "off", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("\"width\": 2048"), std::string::npos) << run.out;
  // The run used 2048x1536, as its JSON shows, yet the stored values are still the baseline ones.
  EXPECT_EQ(StoredDword("eVireoSize"), size);
  EXPECT_EQ(StoredDword("Gamma"), gamma);
  EXPECT_EQ(StoredDword("HFlip"), hflip);

  // With --store, the same kind of run writes size 0 and gamma 150 to the registry.
  run = Capture({"--fast", "-n", "1", "--no-save", "-s", "0", "--gamma", "150", "--store"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(StoredDword("eVireoSize"), 0u);
  EXPECT_EQ(StoredDword("Gamma"), 150u);
}

// Manual exposure through IVireo reaches the camera, as the summary reports.
TEST_F(ToolTest, ExposureAndGainGoThroughTheCameraInterface) {
  const Result run =
      Capture({"--fast", "-n", "2", "--no-save", "--exposure", "321", "--gain", "9", "--json"});
  ASSERT_EQ(run.code, 0) << run.err;
  for (const char* field :
       {"\"auto_exposure\": false", "\"exposure_rows\": 321,", "\"gain\": 9,"}) {
    EXPECT_NE(run.out.find(field), std::string::npos) << field << " in " << run.out;
  }
}

// Registry trouble is named by its file in every tool; reading a registry
// that does not exist yet creates nothing.
TEST_F(ToolTest, RegistryProblemsNameTheDatabase) {
  // no-root is never created. The env entry points VIREO_PLATFORM_ROOT there for the child only.
  const fs::path empty = scratch_ / "no-root";
  const std::string env = "VIREO_PLATFORM_ROOT=" + empty.string();
  Result query = Run(VIREO_REG_TOOL, {"query", "HKCU\\Software\\Arvenza \\Vireo\\dshow"}, {},
                     RLIM_INFINITY, {env});
  EXPECT_EQ(query.code, 1);
  EXPECT_NE(query.err.find("unable to find"), std::string::npos) << query.err;
  Result list = Run(VIREO_CAPTURE_TOOL, {"--list"}, {}, RLIM_INFINITY, {env});
  EXPECT_EQ(list.code, 3);
  EXPECT_NE(list.out.find("No video input devices are registered"), std::string::npos);
  // Neither the failed query nor --list may create the missing root.
  EXPECT_FALSE(fs::exists(empty));

  const fs::path damaged = scratch_ / "damaged";
  fs::create_directories(damaged);
  // A file of 4096 'x' bytes under the registry's name cannot be opened as a database.
  std::ofstream(damaged / "registry.sqlite3") << std::string(4096, 'x');
  const std::string damagedEnv = "VIREO_PLATFORM_ROOT=" + damaged.string();
  const std::string named = (damaged / "registry.sqlite3").string() + " is damaged";
  struct Tool {
    const char* program;
    std::vector<std::string> args;
    int code;
  };
  // Each tool has its own exit code for a damaged registry, but every one must name the file in
  // its message.
  const Tool tools[] = {
      {VIREO_REG_TOOL, {"query", "HKCU\\Software"}, 1},
      {VIREO_REGSVR_TOOL, {VIREO_AX_PATH}, 3},
      {VIREO_CAPTURE_TOOL, {"-n", "1"}, 6},
  };
  for (const Tool& tool : tools) {
    SCOPED_TRACE(tool.program);
    const Result result = Run(tool.program, tool.args, {}, RLIM_INFINITY, {damagedEnv});
    EXPECT_EQ(result.code, tool.code);
    EXPECT_NE(result.err.find(named), std::string::npos) << result.err;
  }
}

TEST_F(ToolTest, RegsvrSaysWhyAModuleDidNotLoad) {
  // The module path lies in the scratch folder and does not exist, so regsvr must exit with 3 and
  // quote the loader's reason.
  const Result result = Run(VIREO_REGSVR_TOOL, {(scratch_ / "missing.ax").string()});
  EXPECT_EQ(result.code, 3);
  EXPECT_NE(result.err.find("could not be loaded: The specified module could not be found."),
            std::string::npos)
      << result.err;
}

}  // namespace
