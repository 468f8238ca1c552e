// vireo-scan --ui --action: the steps are read as written, and a step that
// cannot be done as written is refused with a reason before anything runs.
#include <gtest/gtest.h>

#include <string>

#include "tools/vireo-scan/ui_script.h"

namespace vireo::scan {
namespace {

using Kind = UiStep::Kind;

// The verb is matched without regard to case; a target keeps its case, even when it is a number or
// not ASCII. A size step stores an index, not a target: 2048x1536 gives 0, 1024X768 gives 1 with
// either x, 640*480 gives 2 with or without spaces, and a bare 1 is taken as the index itself. A
// screenshot keeps its file name in text.
TEST(ScanStepsTest, StepsAreReadAsWritten) {
  struct Case {
    const char* text;
    Kind kind;
    const char* target;
    const char* typed;
    long value;
  };
  const Case cases[] = {
      {"click Capture", Kind::kClick, "Capture", "", 0},
      {"CLICK \"RGB/BGR\"", Kind::kClick, "RGB/BGR", "", 0},
      {"click 捕获", Kind::kClick, "捕获", "", 0},
      {"click 1134", Kind::kClick, "1134", "", 0},
      {"settings", Kind::kSettings, "", "", 0},
      {"size 2048x1536", Kind::kSize, "", "", 0},
      {"size 1024X768", Kind::kSize, "", "", 1},
      {"size '640 * 480'", Kind::kSize, "", "", 2},
      {"size 640*480", Kind::kSize, "", "", 2},
      {"size 1", Kind::kSize, "", "", 1},
      {"slider ExpTime 800", Kind::kSlider, "ExpTime", "", 800},
      {"slider 增益 20", Kind::kSlider, "增益", "", 20},
      {"type gamma 120", Kind::kType, "gamma", "120", 0},
      {"ok", Kind::kOk, "", "", 0},
      {" cancel ", Kind::kCancel, "", "", 0},
      {"close", Kind::kClose, "", "", 0},
      {"wait 250", Kind::kWait, "", "", 250},
      {"screenshot 'my shot.png'", Kind::kScreenshot, "", "my shot.png", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UiStep step;
    std::string error;
    ASSERT_TRUE(ParseUiStep(c.text, step, error)) << error;
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.target, c.target);
    EXPECT_EQ(step.text, c.typed);
    EXPECT_EQ(step.value, c.value);
  }
}

// Among the refusals: a size not in the list (800x600) or an index past it (3), a slider or type
// field the parser does not know, a wait below zero or of 600001, two unquoted words after click,
// and any word after ok, settings or close.
TEST(ScanStepsTest, MalformedStepsAreRefusedWithAReason) {
  for (const char* text : {"",
                           "   ",
                           "click",
                           "click a b",
                           "size",
                           "size 800x600",
                           "size 3",
                           "size -1",
                           "slider ExpTime",
                           "slider ExpTime fast",
                           "slider ExpTime -5",
                           "slider Sharpness 3",
                           "type Gain",
                           "type Colour 3",
                           "wait",
                           "wait soon",
                           "wait -1",
                           "wait 600001",
                           "screenshot",
                           "ok now",
                           "settings please",
                           "close 1",
                           "jump",
                           "click \"Capture"}) {
    SCOPED_TRACE(text);
    UiStep step;
    std::string error;
    EXPECT_FALSE(ParseUiStep(text, step, error));
    // Every refusal must come with a reason.
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace vireo::scan
