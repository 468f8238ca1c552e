// The module's resources: its strings (identity, settings sheet captions,
// page titles) and the dialog templates of the source dialog and the
// settings page, English and Simplified Chinese. The Windows build takes
// the same resources from twain/vireo_ds.rc.
#include <windows.h>

#include "settingspage/setup_page_template.h"
#include "twain/source_dialog.h"
#include "vireo/win32/resources.h"

namespace {

using vireo::twain::kCaptureButton;
using vireo::twain::kGroupFrame;
using vireo::twain::kPreviewButton;
using vireo::twain::kResolutionList;
using vireo::twain::kRgbBgrBox;
using vireo::twain::kSettingsButton;

// The string table, keyed by numeric id. The settings sheet takes its caption from ids 5 (Chinese)
// and 6 (English).
const vireo::win32::StringResource kStrings[] = {
    {1, "Vireo"},      {2, "Arvenza"},        {3, "Vireo"},    {4, "Vireo USB2.0 Camera"},
    {5, "Vireo 设置"}, {6, "Vireo Settings"}, {119, " SETUP"}, {120, " 设置"},
};

// Both source dialogs share this style. DS_SETFONT makes the dialog use the template's font name
// and point size.
constexpr DWORD kDialogStyle =
    DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// A drop-down list only, so the user picks a resolution and cannot type one.
constexpr DWORD kListStyle = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kGroupStyle = BS_GROUPBOX | WS_VISIBLE;
constexpr DWORD kCheckStyle = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kPushStyle = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
// The preview is owner-drawn, so the dialog receives WM_DRAWITEM for it. Its template size is
// replaced at init by a fixed size in pixels.
constexpr DWORD kPreviewStyle = BS_OWNERDRAW | BS_FLAT | WS_VISIBLE;

// Entries with null text create controls with empty captions. The group frame's id is looked up at
// init to find the frame's bottom edge.
constexpr vireo::win32::DialogItemResource kEnglishItems[] = {
    {"ComboBox", nullptr, kResolutionList, kListStyle, 0, 2, 4, 98, 101},
    {"Button", nullptr, kGroupFrame, kGroupStyle, 0, 2, 24, 98, 91},
    {"Button", "RGB/BGR", kRgbBgrBox, kCheckStyle, 0, 27, 40, 60, 10},
    {"Button", "&Settings...", kSettingsButton, kPushStyle, 0, 21, 63, 66, 21},
    {"Button", "&Capture", kCaptureButton, kPushStyle, 0, 21, 91, 66, 20},
    {"Button", nullptr, kPreviewButton, kPreviewStyle, 0, 105, 3, 50, 14},
};

// The Chinese layout uses the same classes and control ids as the English one, and only its
// captions and positions differ. Because of this, the dialog procedure and the camera code need no
// language branch.
constexpr vireo::win32::DialogItemResource kChineseItems[] = {
    {"ComboBox", nullptr, kResolutionList, kListStyle, 0, 4, 3, 97, 101},
    {"Button", nullptr, kGroupFrame, kGroupStyle, 0, 3, 21, 97, 96},
    {"Button", "RGB/BGR", kRgbBgrBox, kCheckStyle, 0, 25, 37, 65, 10},
    {"Button", "设置(&S)...", kSettingsButton, kPushStyle, 0, 21, 60, 66, 21},
    {"Button", "捕获(&C)", kCaptureButton, kPushStyle, 0, 21, 92, 66, 21},
    {"Button", nullptr, kPreviewButton, kPreviewStyle, 0, 105, 3, 50, 14},
};

// The two source dialogs and the two settings pages.
const vireo::win32::DialogResource kDialogs[] = {
    {.id = vireo::twain::kSourceDialogEnglish,
     .language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
     .style = kDialogStyle,
     .x = 18,
     .y = 18,
     .cx = 178,
     .cy = 157,
     .caption = "Vireo USB2.0 Camera",
     .fontName = "MS Shell Dlg",
     .pointSize = 8,
     .items = kEnglishItems},
    {.id = vireo::twain::kSourceDialogChinese,
     .language = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
     .style = kDialogStyle,
     .x = 18,
     .y = 18,
     .cx = 180,
     .cy = 130,
     .caption = "Vireo Camera (USB2.0)",
     .fontName = "MS Shell Dlg",
     .pointSize = 8,
     .items = kChineseItems},
    vireo::settingspage::kSetupPageEnglish,
    vireo::settingspage::kSetupPageChinese,
};

}  // namespace

// extern "C" keeps the symbol name unmangled. The table joins the strings to the four dialog
// templates, each tagged with its LANGID.
extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
    .strings = kStrings,
    .dialogs = kDialogs,
};
