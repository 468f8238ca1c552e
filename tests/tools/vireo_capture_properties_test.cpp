// vireo-capture --properties: the step syntax, and a scripted run that
// changes a live capture (the frames written after the step, the registry).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/dshow/filter_fixture.h"
#include "tools/vireo-capture/property_script.h"

namespace vireo::capture {
namespace {

using Kind = PropertyAction::Kind;

// Each row gives a step and the fields it must parse into. The verb is matched without regard to
// case, the target keeps its case, and quotes of either kind let a target hold spaces. Surrounding
// blanks are dropped. A spin counts steps, so "up" gives 1 and "down 3" gives -3; a typed value
// stays text in action.text and leaves value at 0.
TEST(PropertyScriptTest, StepsAreReadAsWritten) {
  struct Case {
    const char* text;
    Kind kind;
    const char* target;
    const char* typed;
    long value;
  };
  const Case cases[] = {
      {"slider Exposure 800", Kind::kSlider, "Exposure", "", 800},
      {"SLIDER gamma 10", Kind::kSlider, "gamma", "", 10},
      {"type Gain 5000", Kind::kType, "Gain", "5000", 0},
      {"spin Gain up", Kind::kSpin, "Gain", "", 1},
      {"spin R down 3", Kind::kSpin, "R", "", -3},
      {"click SAVE", Kind::kClick, "SAVE", "", 0},
      {"click \"A Group\"", Kind::kClick, "A Group", "", 0},
      {"click '640 * 480'", Kind::kClick, "640 * 480", "", 0},
      {"click 保存", Kind::kClick, "保存", "", 0},
      {"page size", Kind::kPage, "size", "", 0},
      {"wait 250", Kind::kWait, "", "", 250},
      {"apply", Kind::kApply, "", "", 0},
      {"  ok  ", Kind::kOk, "", "", 0},
      {"cancel", Kind::kCancel, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    PropertyAction action;
    std::string error;
    // ASSERT ends the test at the first step that does not parse and prints the parser's reason,
    // so the fields of an unfilled action are not compared.
    ASSERT_TRUE(ParsePropertyAction(c.text, action, error)) << error;
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.target, c.target);
    EXPECT_EQ(action.text, c.typed);
    EXPECT_EQ(action.value, c.value);
  }
}

// Each text lacks something its verb needs or adds what it forbids: no value, a non-number, a
// negative slider value, an unknown direction, a spin of zero, no target, an unclosed quote, a
// word after apply, or an unknown verb.
TEST(PropertyScriptTest, MalformedStepsAreRefusedWithAReason) {
  for (const char* text : {"", "slider Gamma", "slider Gamma x", "slider Gamma -1",
                           "spin Gain sideways", "spin Gain up 0", "click", "click \"A Group",
                           "wait soon", "apply now", "press SAVE"}) {
    SCOPED_TRACE(text);
    PropertyAction action;
    std::string error;
    EXPECT_FALSE(ParsePropertyAction(text, action, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(PropertyScriptTest, OptionsAreTakenOutOfTheArguments) {
  std::vector<std::string> words = {"vireo-capture", "--frames", "3", "--properties",
                                    "--action",      "click AE", "-o", "-"};
  std::vector<char*> argv;
  // The pointers point into the strings of words, which must stay alive and unchanged while argv
  // is used.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  PropertyOptions options;
  // argc is passed by reference: the words the call consumes are removed, the rest shift down and
  // argc drops.
  ASSERT_TRUE(TakePropertyOptions(argc, argv.data(), options));
  EXPECT_TRUE(options.enabled);
  ASSERT_EQ(options.actions.size(), 1u);
  EXPECT_EQ(options.actions[0].target, "AE");
  // 8 words less the 3 consumed leaves 5 (program name, --frames, 3, -o, -), and the null
  // terminator moves down to argv[5].
  ASSERT_EQ(argc, 5);
  EXPECT_STREQ(argv[1], "--frames");
  EXPECT_STREQ(argv[3], "-o");
  EXPECT_EQ(argv[5], nullptr);

  // A step without --properties is an error.
  std::vector<std::string> lone = {"vireo-capture", "--action", "apply"};
  std::vector<char*> loneArgv;
  for (std::string& word : lone) loneArgv.push_back(word.data());
  loneArgv.push_back(nullptr);
  int loneArgc = 3;
  PropertyOptions loneOptions;
  EXPECT_FALSE(TakePropertyOptions(loneArgc, loneArgv.data(), loneOptions));
}

// Reads one DWORD from the settings key under HKEY_CURRENT_USER; if the key cannot be opened the
// starting value comes back unchanged, which matches neither 1 nor 180.
DWORD ReadSetting(const char* name) {
  DWORD value = 0xDEADBEEF;
  DWORD size = sizeof(value);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Arvenza \\Vireo\\dshow", 0, KEY_READ, &key) ==
      ERROR_SUCCESS) {
    RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
  }
  return value;
}

// Whether every pixel of a 24-bit BMP has equal blue, green and red.
bool BmpIsGrey(const std::filesystem::path& path, bool* valid) {
  // A file that cannot be opened yields no bytes and so is reported as not valid.
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  *valid = bytes.size() > 54 && bytes[0] == 'B' && bytes[1] == 'M';
  if (!*valid) return false;
  // The pixel data offset, read little-endian from header bytes 10 to 12.
  const size_t offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16;
  size_t coloured = 0;
  // Takes three bytes at a time as blue, green and red and counts each triple whose channels
  // differ; a partial triple at the end is not read.
  for (size_t i = offset; i + 2 < bytes.size(); i += 3) {
    if (bytes[i] != bytes[i + 1] || bytes[i + 1] != bytes[i + 2]) ++coloured;
  }
  return coloured == 0;
}

class CaptureToolTest : public vireo::dshow_test::FilterTest {};

TEST_F(CaptureToolTest, ScriptedStepsChangeTheLiveCaptureAndTheRegistry) {
  namespace fs = std::filesystem;
  const fs::path output = fs::path(vireo::testing::PlatformRoot()) / "frames";
  // The tool path, the output folder and each step are single-quoted for the shell, and the inner
  // double quotes keep Mono Mode one target; 2>&1 folds error output into what is read.
  const std::string command =
      std::string("'") + VIREO_CAPTURE_PATH +
      "' --size 2 --frames 40 --format bmp -o '" + output.string() +
      "' --properties --action 'click \"Mono Mode\"' --action 'slider Gamma 180' "
      "--action 'click SAVE' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) printed += buffer;
  const int status = pclose(pipe);
  ASSERT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find("mono on"), std::string::npos) << printed;
  EXPECT_NE(printed.find("gamma 180"), std::string::npos) << printed;

  // Expected once the SAVE step has run: the mono flag as 1 and gamma as 180.
  EXPECT_EQ(ReadSetting("WhiteBlack"), 1u);
  EXPECT_EQ(ReadSetting("Gamma"), 180u);

  // Frames come at the sensor's pace (45 ms at this size), so the last of
  // the 40 was taken well after the steps: grey.
  std::vector<fs::path> frames;
  for (const auto& entry : fs::directory_iterator(output)) frames.push_back(entry.path());
  ASSERT_FALSE(frames.empty());
  // The last path after sorting by name is taken as the last frame written, which holds only if
  // names sort in capture order.
  std::sort(frames.begin(), frames.end());
  // valid is checked on its own, so a file that is no BMP fails apart from a coloured frame.
  bool valid = false;
  EXPECT_TRUE(BmpIsGrey(frames.back(), &valid)) << frames.back();
  EXPECT_TRUE(valid);
}

}  // namespace
}  // namespace vireo::capture
