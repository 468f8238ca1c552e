// The Windows build's resource script carries the settings page templates
// the platform build registers as tables: the same controls, captions,
// styles and positions, in the same order.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "settingspage/setup_page_template.h"

namespace vireo::settingspage_test {
namespace {

struct ScriptControl {
  std::string text;
  int id = 0;
  std::string className;
  unsigned long style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

struct ScriptDialog {
  int cx = 0, cy = 0;
  std::vector<ScriptControl> controls;
};

// The DIALOGEX blocks of the script by id.
std::map<int, ScriptDialog> ReadScript(const char* path) {
  std::map<int, ScriptDialog> dialogs;
  std::ifstream file(path);
  std::string line;
  ScriptDialog* current = nullptr;
  while (std::getline(file, line)) {
    int id = 0, x = 0, y = 0, cx = 0, cy = 0;
    if (std::sscanf(line.c_str(), "%d DIALOGEX %d, %d, %d, %d", &id, &x, &y, &cx, &cy) == 5) {
      current = &dialogs[id];
      current->cx = cx;
      current->cy = cy;
      continue;
    }
    const size_t at = line.find("CONTROL \"");
    if (current == nullptr || at == std::string::npos) continue;
    ScriptControl control;
    size_t i = at + 9;
    for (; i < line.size(); ++i) {
      if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        control.text += '"';
        ++i;
      } else if (line[i] == '"') {
        break;
      } else {
        control.text += line[i];
      }
    }
    char className[64] = {};
    std::sscanf(line.c_str() + i + 1, ", %d, \"%63[^\"]\", %lx, %d, %d, %d, %d", &control.id,
                className, &control.style, &control.x, &control.y, &control.cx, &control.cy);
    control.className = className;
    current->controls.push_back(control);
  }
  return dialogs;
}

TEST(ResourceScriptTest, SettingsPageTemplatesMatchTheTables) {
  const std::map<int, ScriptDialog> script = ReadScript(VIREO_RC_PATH);
  for (const vireo::win32::DialogResource* table :
       {&vireo::settingspage::kSetupPageEnglish, &vireo::settingspage::kSetupPageChinese}) {
    SCOPED_TRACE(table->id);
    auto found = script.find(static_cast<int>(table->id));
    ASSERT_NE(found, script.end());
    const ScriptDialog& dialog = found->second;
    EXPECT_EQ(dialog.cx, table->cx);
    EXPECT_EQ(dialog.cy, table->cy);
    ASSERT_EQ(dialog.controls.size(), table->items.size());
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
      SCOPED_TRACE(i);
      const ScriptControl& c = dialog.controls[i];
      const vireo::win32::DialogItemResource& t = table->items[i];
      EXPECT_EQ(c.text, t.text != nullptr ? t.text : "");
      EXPECT_EQ(c.id, t.id);
      EXPECT_EQ(c.className, t.className);
      EXPECT_EQ(c.style, t.style);
      EXPECT_EQ(c.x, t.x);
      EXPECT_EQ(c.y, t.y);
      EXPECT_EQ(c.cx, t.cx);
      EXPECT_EQ(c.cy, t.cy);
    }
  }
}

}  // namespace
}  // namespace vireo::settingspage_test
