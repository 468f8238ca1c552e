// Resources of a module instance (what a resource script compiles to on
// Windows): C++ tables registered for an HINSTANCE, found by LoadStringA/W,
// the dialog functions (CreateDialogParamA, DialogBoxParamA, PropertySheetA)
// and LoadIconA/LoadBitmapA by instance and id.
//
// A module built with vireo_add_module defines
//
//   extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
//       .strings = kStrings,
//       .dialogs = kDialogs,
//   };
//
// where a dialog template reads, for example,
//
//   constexpr vireo::win32::DialogItemResource kSizeItems[] = {
//       {"Button", "640 * 480", 1003, BS_AUTORADIOBUTTON | WS_VISIBLE | WS_GROUP | WS_TABSTOP,
//        0, 24, 54, 90, 10},
//   };
//   constexpr vireo::win32::DialogResource kDialogs[] = {
//       {.id = 104, .language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
//        .style = DS_SETFONT | DS_CONTROL | WS_CHILD, .cx = 153, .cy = 121,
//        .fontName = "MS Shell Dlg", .pointSize = 8, .items = kSizeItems},
//   };
//
// and vireo_dllmain registers it for the module's HINSTANCE before
// DllMain(DLL_PROCESS_ATTACH) and withdraws it after DLL_PROCESS_DETACH. A
// program, or code that adds tables at run time, uses RegisterModuleResources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace vireo::win32 {

// One entry of a string table. Text is UTF-8 (the A functions' code page).
struct StringResource {
  UINT id;
  const char* text;
};

// One control of a dialog template, as a resource compiler stores it.
// Positions and sizes are in dialog units of the template's font. `style` is
// the complete style (WS_CHILD is implied; WS_VISIBLE, WS_TABSTOP, WS_GROUP
// are as written). `className` is a class name ("Button", "Edit", "Static",
// "ComboBox", "msctls_trackbar32", "msctls_updown32", or a registered
// class); `text` may be null (no text). `id` is the control id; -1 (static
// labels without an identifier) is stored as 0xFFFF, as on Windows.
struct DialogItemResource {
  const char* className = {};
  const char* text = {};
  int id = {};
  DWORD style = {};
  DWORD exStyle = {};
  short x = {};
  short y = {};
  short cx = {};
  short cy = {};
};

// A dialog template. `language` is the template's language
// (MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0x0804 …; LANG_NEUTRAL
// matches any). With DS_SETFONT the font face and point size give the dialog
// units; without it the "System" font is used. `caption` may be null.
struct DialogResource {
  UINT id = {};
  LANGID language = {};
  DWORD style = {};
  DWORD exStyle = {};
  short x = {};
  short y = {};
  short cx = {};
  short cy = {};
  const char* caption = {};
  const char* fontName = {};
  WORD pointSize = {};
  std::span<const DialogItemResource> items = {};
  const char* className = {};  // null: the dialog class "#32770"
};

// An icon or bitmap: `width` × `height` pixels, rows top-down, each pixel
// 0xAARRGGBB (icons: alpha 0 is transparent; bitmaps ignore alpha).
struct ImageResource {
  UINT id = {};
  int width = {};
  int height = {};
  const uint32_t* pixels = {};
};

// Everything one registration offers. Written with designated initialisers,
// so kinds a module does not use start out empty.
struct ModuleResources {
  std::span<const StringResource> strings = {};
  std::span<const DialogResource> dialogs = {};
  std::span<const ImageResource> icons = {};
  std::span<const ImageResource> bitmaps = {};
};

// Adds `resources` (kept by pointer; it must outlive the registration) to the
// tables searched for `instance`. Tables are searched in registration order;
// the first entry with the id wins.
VIREO_WIN32_API void RegisterModuleResources(HINSTANCE instance, const ModuleResources* resources);
VIREO_WIN32_API void UnregisterModuleResources(HINSTANCE instance,
                                               const ModuleResources* resources);

// The dialog template `name` (MAKEINTRESOURCE id) of `instance` (NULL: the
// program) in `language`: an exact language match first, then one with the
// same primary language, then a neutral one, then any template with the id.
// The pointer stays valid while the module is loaded. NULL (and the Win32
// error set) when there is none.
VIREO_WIN32_API const DialogResource* FindDialogResource(HINSTANCE instance, LPCSTR name,
                                                         LANGID language);

// The icon or bitmap `name` of `instance`, as FindDialogResource.
VIREO_WIN32_API const ImageResource* FindIconResource(HINSTANCE instance, LPCSTR name);
VIREO_WIN32_API const ImageResource* FindBitmapResource(HINSTANCE instance, LPCSTR name);

}  // namespace vireo::win32

// Optional per module; private to it (hidden) and found by vireo_dllmain.
extern "C" __attribute__((weak, visibility("hidden")))
const vireo::win32::ModuleResources VireoModuleResources;
