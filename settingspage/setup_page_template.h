// The camera settings page's dialog templates, 142 (English) and 143
// (Simplified Chinese), as data: every control with its class, caption,
// identifier, style and position in dialog units. The modules put them in
// their resources.
#pragma once

#include <windows.h>

#include <span>

namespace vireo::settingspage {

// One control of a template, in template (and Tab) order. An up-down
// control with UDS_AUTOBUDDY takes the control before it as its buddy.
struct TemplateControl {
  const char* className;
  const char* text;  // UTF-8; NULL for none
  int id;            // -1 for a static label without identifier
  DWORD style;
  short x, y, cx, cy;
};

struct TemplateDialog {
  int id;
  LANGID language;
  DWORD style;
  short cx, cy;
  const char* fontName;
  WORD pointSize;
  std::span<const TemplateControl> controls;
};

// Template 142 or 143.
const TemplateDialog& SetupPageTemplate(bool chinese);

}  // namespace vireo::settingspage
