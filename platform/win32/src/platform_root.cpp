#include "platform_root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "vireo/testing/platform_testing.h"

namespace vireo::win32 {
namespace {

namespace fs = std::filesystem;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

fs::path HomeDirectory() {
  std::string home = Environment("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  // No home at all (a bare service account): keep the state beside the
  // temporary files rather than in whatever the current directory is.
  std::error_code ignored;
  return fs::temp_directory_path(ignored) / ("vireo-home-" + std::to_string(getuid()));
}

fs::path ChooseRoot() {
  std::string configured = Environment("VIREO_PLATFORM_ROOT");
  if (!configured.empty()) return configured;
  // The XDG rules ignore a relative XDG_DATA_HOME.
  fs::path data = Environment("XDG_DATA_HOME");
  if (data.empty() || data.is_relative()) data = HomeDirectory() / ".local" / "share";
  return data / "vireo-platform";
}

std::string DecideRoot() {
  std::error_code error;
  fs::path root = ChooseRoot();
  // Fixed now, so a later change of the working directory moves nothing.
  fs::path absolute = fs::absolute(root, error);
  if (!error) root = absolute.lexically_normal();
  // Not created here: only a write needs the folder (the registry makes it
  // when it creates its database), so a program that only reads leaves no
  // trace behind.
  std::string text = root.string();
  // lexically_normal keeps a trailing separator of "dir/"; the root is a folder name.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

const std::string& PlatformRootDirectory() {
  static const std::string root = DecideRoot();
  return root;
}

}  // namespace vireo::win32

namespace vireo::testing {

std::string PlatformRoot() {
  return win32::PlatformRootDirectory();
}

}  // namespace vireo::testing
