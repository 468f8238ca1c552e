// The Windows build's resource scripts carry what the platform build's
// modules register as tables: the settings page templates control by
// control, and every dialog and string of Vireo.ax and Vireo.ds, compared
// with what the loaded module answers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settingspage/setup_page_template.h"
#include "vireo/win32/resources.h"

namespace vireo::settingspage_test {
namespace {

// One CONTROL line of a DIALOGEX block as the script writes it: `text` is the first quoted string
// with doubled quotes undone, `style` is read as one hex number, and the four geometry fields are
// the numbers that follow it, in the same order.
struct ScriptControl {
  std::string text;
  int id = 0;
  std::string className;
  unsigned long style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
};

// `language` is whatever LANGUAGE statement was last read before the DIALOGEX line, or 0xFFFF when
// none was read or its names were unknown. `hasCaption` tells a missing CAPTION line apart from an
// empty caption.
struct ScriptDialog {
  LANGID language = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  unsigned long style = 0;
  bool hasCaption = false;
  std::string caption;
  int pointSize = 0;
  std::string fontName;
  std::vector<ScriptControl> controls;
};

// Both maps are keyed by resource id. A later entry with the same id replaces the earlier one.
struct Script {
  std::map<int, ScriptDialog> dialogs;
  std::map<UINT, std::string> strings;
};

// A quoted string of the script starting at `at` (the opening quote); `end`
// receives the position after the closing quote.
std::string Quoted(const std::string& line, size_t at, size_t* end) {
  // Doubled quotes inside the string become one quote. For example, `"a""b"` yields a"b, and `end`
  // is set past the last quote.
  std::string text;
  size_t i = at + 1;
  for (; i < line.size(); ++i) {
    if (line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      text += '"';
      ++i;
    } else if (line[i] == '"') {
      break;
    } else {
      text += line[i];
    }
  }
  // If the line ends before a closing quote, `i` is line.size(), so `end` points one past the end
  // of the line.
  if (end != nullptr) *end = i + 1;
  return text;
}

// The language names the scripts use.
LANGID LanguageOf(const std::string& line) {
  // Primary and sub names share one table. Any name not listed here makes the function return
  // 0xFFFF.
  static const std::map<std::string, WORD> kNames = {
      {"LANG_NEUTRAL", LANG_NEUTRAL}, {"SUBLANG_NEUTRAL", SUBLANG_NEUTRAL},
      {"LANG_ENGLISH", LANG_ENGLISH}, {"SUBLANG_ENGLISH_US", SUBLANG_ENGLISH_US},
      {"LANG_CHINESE", LANG_CHINESE}, {"SUBLANG_CHINESE_SIMPLIFIED", SUBLANG_CHINESE_SIMPLIFIED}};
  char primary[64] = {}, sub[64] = {};
  // `%63[A-Z_]` stops at the comma. A line such as "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US"
  // therefore fills both buffers; fewer than two matches returns 0xFFFF.
  if (std::sscanf(line.c_str(), "LANGUAGE %63[A-Z_], %63[A-Z_]", primary, sub) != 2) return 0xFFFF;
  auto p = kNames.find(primary);
  auto s = kNames.find(sub);
  if (p == kNames.end() || s == kNames.end()) return 0xFFFF;
  return MAKELANGID(p->second, s->second);
}

// The dialogs (DIALOGEX blocks) and strings (STRINGTABLE blocks) of the
// script.
Script ReadWholeScript(const char* path) {
  Script script;
  std::ifstream file(path);
  std::string line;
  // A dialog that comes before any LANGUAGE line is tagged with 0xFFFF.
  LANGID language = 0xFFFF;
  // This points into `script.dialogs`. std::map nodes do not move when other ids are inserted, so
  // the pointer stays valid until it is reset.
  ScriptDialog* current = nullptr;
  bool inStrings = false;
  while (std::getline(file, line)) {
    // A new LANGUAGE line ends any open dialog. Lines after it are not credited to the dialog read
    // before it.
    if (line.rfind("LANGUAGE ", 0) == 0) {
      language = LanguageOf(line);
      current = nullptr;
      continue;
    }
    // Only an exact, unindented STRINGTABLE line opens a string block.
    if (line == "STRINGTABLE") {
      inStrings = true;
      current = nullptr;
      continue;
    }
    // END closes either kind of block. The parser does not track which block is open, so it clears
    // both states.
    if (line == "END") {
      inStrings = false;
      current = nullptr;
      continue;
    }
    unsigned id = 0;
    int n = 0;
    // `%n` records the offset after the id and its following blanks, and the text must start with
    // a quote there. For `1001 "Hi"`, id is 1001 and n is the index of the quote. BEGIN and other
    // lines fall through.
    if (inStrings && std::sscanf(line.c_str(), " %u %n", &id, &n) == 1 && line[n] == '"') {
      script.strings[id] = Quoted(line, static_cast<size_t>(n), nullptr);
      continue;
    }
    int dialogId = 0, x = 0, y = 0, cx = 0, cy = 0;
    // A repeated dialog id resets the entry, so the later block replaces the earlier one
    // completely.
    if (std::sscanf(line.c_str(), "%d DIALOGEX %d, %d, %d, %d", &dialogId, &x, &y, &cx, &cy) == 5) {
      current = &script.dialogs[dialogId];
      *current = ScriptDialog{};
      current->language = language;
      current->x = x;
      current->y = y;
      current->cx = cx;
      current->cy = cy;
      continue;
    }
    // BEGIN, preprocessor lines and anything else outside a dialog are skipped here.
    if (current == nullptr) continue;
    unsigned long style = 0;
    int pointSize = 0;
    // Only a numeric style is read. A style written with symbolic names matches no branch below
    // and leaves `style` at 0.
    if (std::sscanf(line.c_str(), "STYLE %lx", &style) == 1) {
      current->style = style;
    } else if (line.rfind("CAPTION \"", 0) == 0) {
      current->hasCaption = true;
      // Offset 8 is the opening quote after "CAPTION " (seven letters and a space).
      current->caption = Quoted(line, 8, nullptr);
    } else if (std::sscanf(line.c_str(), "FONT %d, %n", &pointSize, &n) == 1 && line[n] == '"') {
      current->pointSize = pointSize;
      current->fontName = Quoted(line, static_cast<size_t>(n), nullptr);
    } else if (const size_t at = line.find("CONTROL \""); at != std::string::npos) {
      ScriptControl control;
      size_t end = 0;
      control.text = Quoted(line, at + 8, &end);
      char className[64] = {};
      // After the text come the id, the quoted class name, the hex style, x, y, cx and cy. The
      // match count is not checked, so missing fields keep their defaults of zero or an empty
      // class.
      std::sscanf(line.c_str() + end, ", %d, \"%63[^\"]\", %lx, %d, %d, %d, %d", &control.id,
                  className, &control.style, &control.x, &control.y, &control.cx, &control.cy);
      control.className = className;
      current->controls.push_back(control);
    }
  }
  return script;
}

// The DIALOGEX blocks of the script by id.
std::map<int, ScriptDialog> ReadScript(const char* path) {
  return ReadWholeScript(path).dialogs;
}

// Only the size and the ordered controls of each template are compared against the script. The
// dialog's position, style and caption are checked in the module test below.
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
    // This is an ASSERT so that the index loop stays inside both vectors.
    ASSERT_EQ(dialog.controls.size(), table->items.size());
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
      SCOPED_TRACE(i);
      const ScriptControl& c = dialog.controls[i];
      const vireo::win32::DialogItemResource& t = table->items[i];
      // A null table text is compared as "", which is what Quoted gives for an empty string in the
      // script.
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

// A module of the platform build and the resource script of its Windows
// build: the same dialogs, every field of them, and the same strings.
struct ModuleCase {
  // `module` is loaded with LoadLibraryA. `dialogs` is the exact set of DIALOGEX ids its script
  // must contain.
  const char* module;
  const char* script;
  std::set<int> dialogs;
};

TEST(ResourceScriptTest, ModulesAnswerWhatTheirScriptsHold) {
  const ModuleCase cases[] = {
      {VIREO_DS_PATH, VIREO_DS_RC_PATH, {1130, 1131, 142, 143}},
      {VIREO_AX_PATH, VIREO_RC_PATH, {103, 104, 142, 143}},
  };
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.script);
    const Script script = ReadWholeScript(c.script);
    std::set<int> scriptDialogs;
    for (const auto& [id, dialog] : script.dialogs) scriptDialogs.insert(id);
    // The comparison is set equality, so a missing or extra dialog in the script fails.
    EXPECT_EQ(scriptDialogs, c.dialogs);

    HMODULE module = LoadLibraryA(c.module);
    ASSERT_NE(module, nullptr) << GetLastError();
    for (const auto& [id, dialog] : script.dialogs) {
      SCOPED_TRACE(id);
      const vireo::win32::DialogResource* table =
          vireo::win32::FindDialogResource(module, MAKEINTRESOURCEA(id), dialog.language);
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->language, dialog.language);
      EXPECT_EQ(table->style, dialog.style);
      // The script reader has no field for an extended style or a window class, so the table must
      // hold zero and null for them.
      EXPECT_EQ(table->exStyle, 0u);
      EXPECT_EQ(table->x, dialog.x);
      EXPECT_EQ(table->y, dialog.y);
      EXPECT_EQ(table->cx, dialog.cx);
      EXPECT_EQ(table->cy, dialog.cy);
      // This checks presence separately, so an empty caption and a missing caption stay distinct.
      EXPECT_EQ(table->caption != nullptr, dialog.hasCaption);
      EXPECT_EQ(table->caption != nullptr ? table->caption : "", dialog.caption);
      EXPECT_EQ(table->fontName != nullptr ? table->fontName : "", dialog.fontName);
      EXPECT_EQ(table->pointSize, dialog.pointSize);
      EXPECT_EQ(table->className, nullptr);
      ASSERT_EQ(table->items.size(), dialog.controls.size());
      for (size_t i = 0; i < dialog.controls.size(); ++i) {
        SCOPED_TRACE(i);
        const ScriptControl& s = dialog.controls[i];
        const vireo::win32::DialogItemResource& t = table->items[i];
        EXPECT_EQ(s.text, t.text != nullptr ? t.text : "");
        EXPECT_EQ(s.id, t.id);
        EXPECT_EQ(s.className, t.className);
        // A table's controls are children whether or not it says so; the
        // script says so.
        EXPECT_EQ(s.style, t.style | WS_CHILD);
        // The table's extended control style must be 0 because ScriptControl cannot carry one.
        EXPECT_EQ(t.exStyle, 0u);
        EXPECT_EQ(s.x, t.x);
        EXPECT_EQ(s.y, t.y);
        EXPECT_EQ(s.cx, t.cx);
        EXPECT_EQ(s.cy, t.cy);
      }
    }

    // Every string the module has, and no other, is in the script.
    std::map<UINT, std::string> strings;
    // The loop probes ids 0 to 4095. LoadStringA returns 0 for an absent or empty string, so only
    // present strings are collected, each cut to 511 characters. A script string with an id at or
    // above 4096 cannot be matched and fails the comparison.
    for (UINT id = 0; id < 4096; ++id) {
      char text[512] = {};
      if (LoadStringA(module, id, text, sizeof text) > 0) strings[id] = text;
    }
    // This keeps the comparison from passing when both sides are empty.
    EXPECT_FALSE(strings.empty());
    EXPECT_EQ(strings, script.strings);
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace vireo::settingspage_test
