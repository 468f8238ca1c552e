// ARVCAMDEMO's resources: the main window (102), the about box (100), the
// setup (130) and resolution (131) dialogs, string 101 and icon 128.
// Positions are dialog units of each template's font; the main window is
// laid out again in pixels when it starts (CDemoDlg::Layout).
#include <commctrl.h>
#include <windows.h>

#include <cstdint>

#include "demo/resource.h"
#include "vireo/win32/resources.h"

namespace {

using vireo::win32::DialogItemResource;
using vireo::win32::DialogResource;
using vireo::win32::ImageResource;
using vireo::win32::StringResource;

// The base of every child control: a child window that is shown when created.
constexpr DWORD kVisible = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kVisible | WS_TABSTOP | BS_PUSHBUTTON;
// Auto check boxes toggle themselves when clicked, so the dialog code only reads their state.
constexpr DWORD kCheck = kVisible | WS_TABSTOP | BS_AUTOCHECKBOX;
// Auto radio buttons clear their group's other buttons when clicked. Without WS_TABSTOP, Tab
// reaches only the group's first button, and the arrow keys move within the group.
constexpr DWORD kRadio = kVisible | BS_AUTORADIOBUTTON;
// A group runs from one WS_GROUP control up to the next. Giving the first radio WS_GROUP keeps
// each box's choices apart, so Normal/High/Super stays separate from 50 Hz/60 Hz.
constexpr DWORD kFirstRadio = kRadio | WS_GROUP | WS_TABSTOP;
// A group box's own WS_GROUP ends the radio group above it.
constexpr DWORD kGroupBox = kVisible | WS_GROUP | BS_GROUPBOX;
constexpr DWORD kLabel = kVisible | SS_LEFT;
// Horizontal trackbars without tick marks; their window class belongs to the common controls
// library.
constexpr DWORD kSlider = kVisible | WS_TABSTOP | TBS_HORZ | TBS_NOTICKS;
// Single-line edits with a border that scroll sideways when the text is longer than the box.
constexpr DWORD kEdit = kVisible | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// These language ids are attached to the dialog entries in kDialogs.
constexpr LANGID kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
constexpr LANGID kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);

// For an SS_ICON static, the text "#128" names icon resource 128 by number, the program icon in
// kIcons. Id -1 marks controls the code never addresses.
constexpr DialogItemResource kAboutItems[] = {
    {"Static", "#128", -1, kVisible | SS_ICON, 0, 11, 14, 20, 20},
    {"Static", "USB2.0 Camera Demo V1.0", -1, kLabel | SS_NOPREFIX, 0, 40, 18, 119, 8},
    {"Button", "确定", IDOK, kVisible | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 119, 40, 50,
     14},
};

// Dialog units here; Layout later moves these controls in pixels, for example the buttons in
// 72-pixel steps and the selector to x = 452. The combo box's height of 46 covers its opened list.
constexpr DialogItemResource kMainItems[] = {
    {"Button", "&Play", IDC_PLAY, kButton | WS_GROUP, 0, 0, 0, 44, 15},
    {"Button", "&Snap", IDC_SNAP, kButton, 0, 46, 0, 44, 15},
    {"Button", "Se&tup", IDC_SETUP, kButton, 0, 92, 0, 44, 15},
    {"Button", "&Resolution", IDC_RESOLUTION, kButton, 0, 138, 0, 44, 15},
    {"Button", "&Exit", IDC_EXIT, kButton, 0, 184, 0, 44, 15},
    {"ComboBox", nullptr, IDC_CAMERA, kVisible | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 290,
     1, 77, 46},
    {"Static", nullptr, IDC_VIDEO, kVisible | SS_BITMAP, 0, 0, 16, 410, 307},
};

// Two columns in a 220-wide template: the left column starts at x = 3 and the right at x = 157.
// The Super radio starts disabled.
constexpr DialogItemResource kSetupItems[] = {
    // Left column: colour, exposure, tone.
    {"Button", "Color Control", -1, kGroupBox, 0, 3, 2, 150, 78},
    {"Button", "One Push WB", IDC_ONE_PUSH_WB, kButton | WS_GROUP, 0, 9, 11, 60, 13},
    {"Static", "R Gain", -1, kLabel, 0, 9, 30, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_R_GAIN, kSlider, 0, 40, 27, 78, 13},
    {"Static", "1.00", IDC_R_GAIN_TEXT, kLabel, 0, 120, 30, 30, 8},
    {"Static", "G Gain", -1, kLabel, 0, 9, 46, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_G_GAIN, kSlider, 0, 40, 43, 78, 13},
    {"Static", "1.00", IDC_G_GAIN_TEXT, kLabel, 0, 120, 46, 30, 8},
    {"Static", "B Gain", -1, kLabel, 0, 9, 62, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_B_GAIN, kSlider, 0, 40, 59, 78, 13},
    {"Static", "1.00", IDC_B_GAIN_TEXT, kLabel, 0, 120, 62, 30, 8},
    {"Button", "Exposure", -1, kGroupBox, 0, 3, 81, 150, 66},
    {"Button", "AE Enable", IDC_AE_ENABLE, kCheck | WS_GROUP, 0, 9, 90, 60, 10},
    {"Static", "Target", IDC_TARGET_LABEL, kLabel, 0, 9, 104, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_TARGET, kSlider, 0, 40, 101, 78, 13},
    {"Static", "0", IDC_TARGET_TEXT, kLabel, 0, 120, 104, 32, 8},
    {"Static", "Gain", IDC_GAIN_LABEL, kLabel, 0, 9, 119, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_GAIN, kSlider, 0, 40, 116, 78, 13},
    {"Static", "0", IDC_GAIN_TEXT, kLabel, 0, 120, 119, 32, 8},
    {"Static", "Time", IDC_TIME_LABEL, kLabel, 0, 9, 134, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_TIME, kSlider, 0, 40, 131, 78, 13},
    {"Static", "0", IDC_TIME_TEXT, kLabel, 0, 120, 134, 32, 8},
    {"Static", "Gamma", -1, kLabel, 0, 9, 152, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_GAMMA, kSlider, 0, 40, 149, 78, 13},
    {"Static", "1.00", IDC_GAMMA_TEXT, kLabel, 0, 120, 152, 30, 8},
    {"Static", "Contrast", -1, kLabel, 0, 9, 166, 30, 8},
    {"msctls_trackbar32", nullptr, IDC_CONTRAST, kSlider, 0, 40, 163, 78, 13},
    {"Static", "0", IDC_CONTRAST_TEXT, kLabel, 0, 120, 166, 30, 8},
    {"Button", "Enhancement Enable", IDC_ENHANCEMENT_ENABLE, kCheck, 0, 9, 178, 80, 10},
    {"msctls_trackbar32", nullptr, IDC_ENHANCEMENT_LEVEL, kSlider, 0, 40, 188, 78, 13},
    {"Static", "128", IDC_ENHANCEMENT_TEXT, kLabel, 0, 120, 191, 30, 8},
    {"Button", "&Save", IDC_SETUP_SAVE, kButton | WS_GROUP, 0, 9, 200, 40, 12},
    {"Button", "&Default", IDC_SETUP_DEFAULT, kButton, 0, 55, 200, 40, 12},
    {"Button", "&Exit", IDOK, kButton, 0, 101, 200, 40, 12},
    // Right column: choices.
    {"Button", "Frame Speed", -1, kGroupBox, 0, 157, 2, 60, 42},
    {"Button", "Normal", IDC_SPEED_NORMAL, kFirstRadio, 0, 162, 11, 50, 10},
    {"Button", "High", IDC_SPEED_HIGH, kRadio, 0, 162, 21, 50, 10},
    {"Button", "Super", IDC_SPEED_SUPER, kRadio | WS_DISABLED, 0, 162, 31, 50, 10},
    {"Button", "Light Frequency", -1, kGroupBox, 0, 157, 45, 60, 32},
    {"Button", "50 Hz", IDC_50HZ, kFirstRadio, 0, 162, 54, 50, 10},
    {"Button", "60 Hz", IDC_60HZ, kRadio, 0, 162, 64, 50, 10},
    {"Button", "B2RGB Mode", -1, kGroupBox, 0, 157, 78, 60, 42},
    {"Button", "Line", IDC_B2RGB_LINE, kFirstRadio, 0, 162, 87, 50, 10},
    {"Button", "Hamilton", IDC_B2RGB_HAMILTON, kRadio, 0, 162, 97, 50, 10},
    {"Button", "Laroche", IDC_B2RGB_LAROCHE, kRadio, 0, 162, 107, 50, 10},
    {"Button", "Other", -1, kGroupBox, 0, 157, 121, 60, 40},
    {"Button", "H Flip", IDC_H_FLIP, kCheck | WS_GROUP, 0, 162, 130, 50, 9},
    {"Button", "V Flip", IDC_V_FLIP, kCheck, 0, 162, 139, 50, 9},
    {"Button", "Mono", IDC_MONO, kCheck, 0, 162, 148, 50, 9},
    {"Button", "File Type", -1, kGroupBox, 0, 157, 162, 60, 26},
    {"Button", "JPG", IDC_FILE_JPG, kCheck | WS_GROUP, 0, 161, 170, 27, 8},
    {"Button", "BMP", IDC_FILE_BMP, kCheck, 0, 189, 170, 27, 8},
    {"Button", "RAW", IDC_FILE_RAW, kCheck, 0, 161, 179, 27, 8},
    {"Button", "PNG", IDC_FILE_PNG, kCheck, 0, 189, 179, 27, 8},
    {"Button", "Save Parameter", -1, kGroupBox, 0, 157, 189, 60, 22},
    {"Button", "A", IDC_GROUP_A, kFirstRadio, 0, 160, 198, 14, 10},
    {"Button", "B", IDC_GROUP_B, kRadio, 0, 174, 198, 14, 10},
    {"Button", "C", IDC_GROUP_C, kRadio, 0, 188, 198, 14, 10},
    {"Button", "D", IDC_GROUP_D, kRadio, 0, 202, 198, 14, 10},
};

// Six radios for preview and six for capture, each set in its own group. The fourth radio of each
// set is the region choice, matching the mode 3 that the main window treats as a region. WS_GROUP
// on the HOffset label ends the preview group, so the edits stay outside it.
constexpr DialogItemResource kResolutionItems[] = {
    {"Button", "Preview", -1, kGroupBox, 0, 4, 2, 130, 86},
    {"Button", "Preview 0", IDC_PREVIEW_2048, kFirstRadio, 0, 9, 12, 58, 10},
    {"Button", "Preview 1", IDC_PREVIEW_1024, kRadio, 0, 9, 23, 58, 10},
    {"Button", "Preview 2", IDC_PREVIEW_640, kRadio, 0, 9, 34, 58, 10},
    {"Button", "Preview 3", IDC_PREVIEW_ROI, kRadio, 0, 9, 45, 58, 10},
    {"Button", "Preview 4", IDC_PREVIEW_NOT_USE_1, kRadio, 0, 72, 12, 58, 10},
    {"Button", "Preview 5", IDC_PREVIEW_NOT_USE_2, kRadio, 0, 72, 23, 58, 10},
    {"Static", "HOffset:", -1, kLabel | WS_GROUP, 0, 9, 60, 30, 8},
    {"Edit", nullptr, IDC_ROI_HOFFSET, kEdit, 0, 40, 58, 28, 12},
    {"Static", "VOffset:", -1, kLabel, 0, 71, 60, 30, 8},
    {"Edit", nullptr, IDC_ROI_VOFFSET, kEdit, 0, 102, 58, 28, 12},
    {"Static", "Width:", -1, kLabel, 0, 9, 74, 30, 8},
    {"Edit", nullptr, IDC_ROI_WIDTH, kEdit, 0, 40, 72, 28, 12},
    {"Static", "Height:", -1, kLabel, 0, 71, 74, 30, 8},
    {"Edit", nullptr, IDC_ROI_HEIGHT, kEdit, 0, 102, 72, 28, 12},
    {"Button", "Capture", -1, kGroupBox, 0, 4, 90, 130, 34},
    {"Button", "Capture 0", IDC_CAPTURE_2048, kFirstRadio, 0, 8, 99, 42, 10},
    {"Button", "Capture 1", IDC_CAPTURE_1024, kRadio, 0, 50, 99, 40, 10},
    {"Button", "Capture 2", IDC_CAPTURE_640, kRadio, 0, 91, 99, 40, 10},
    {"Button", "Capture 3", IDC_CAPTURE_ROI, kRadio, 0, 8, 110, 42, 10},
    {"Button", "Capture 4", IDC_CAPTURE_NOT_USE_1, kRadio, 0, 50, 110, 40, 10},
    {"Button", "Capture 5", IDC_CAPTURE_NOT_USE_2, kRadio, 0, 91, 110, 40, 10},
    {"Button", "OK", IDOK, kVisible | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 0, 18, 129, 45, 14},
    {"Button", "Cancel", IDCANCEL, kButton, 0, 75, 129, 45, 14},
};

// Every dialog has a caption and a system menu; DS_MODALFRAME is added per dialog.
constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Only the about box and the main window set DS_SETFONT with a font name and size. The main window
// adds WS_MINIMIZEBOX, which leads OnPaint to draw the icon when it is minimised.
constexpr DialogResource kDialogs[] = {
    {.id = IDD_ABOUTBOX,
     .language = kChinese,
     .style = kPopup | DS_MODALFRAME | DS_SETFONT | DS_CENTER,
     .x = 0,
     .y = 0,
     .cx = 180,
     .cy = 62,
     .caption = "关于 Arvenza CAMERA",
     .fontName = "宋体",
     .pointSize = 9,
     .items = kAboutItems},
    {.id = IDD_ARVCAMDEMO_DIALOG,
     .language = kChinese,
     .style = kPopup | WS_MINIMIZEBOX | DS_SETFONT,
     .x = 0,
     .y = 0,
     .cx = 410,
     .cy = 325,
     .caption = "Vireo",
     .fontName = "宋体",
     .pointSize = 9,
     .items = kMainItems},
    {.id = IDD_SETUP,
     .language = kNeutral,
     .style = kPopup | DS_MODALFRAME,
     .x = 0,
     .y = 0,
     .cx = 220,
     .cy = 213,
     .caption = "Setup",
     .items = kSetupItems},
    {.id = IDD_RESOLUTION,
     .language = kNeutral,
     .style = kPopup | DS_MODALFRAME,
     .x = 0,
     .y = 0,
     .cx = 138,
     .cy = 147,
     .caption = "SetResolution",
     .items = kResolutionItems},
};

// This string becomes the system-menu entry added in OnInitDialog, which adds it only when it is
// not empty.
constexpr StringResource kStrings[] = {
    {IDS_ABOUTBOX, "关于 Demo AP..."},
};

// The program icon, 32 × 32: a lens on a blue ground.
struct IconPixels {
  // One 32-bit value per pixel, row by row, with the pixel at x, y stored at index 32 * y + x.
  uint32_t pixels[32 * 32];
  // A constexpr constructor, so kIcon is built entirely at compile time.
  constexpr IconPixels() : pixels() {
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // dx and dy are twice the distance from the centre at 15.5, which keeps the circles
        // symmetric: x = 0 gives dx = −31 and x = 31 gives 31.
        const int dx = 2 * x - 31, dy = 2 * y - 31;
        const int r2 = dx * dx + dy * dy;
        // The bounds are doubled radii squared: 18 and 26 half-pixels, that is 9 and 13 pixels.
        // Pixel (15, 15) has r2 = 2 and takes the inner colour; (15, 3) has r2 = 1 + 625 = 626 <
        // 676 and falls in the ring; (0, 0) has r2 = 1922 and takes the ground colour.
        pixels[32 * y + x] = r2 < 18 * 18 ? 0xFF202020u : r2 < 26 * 26 ? 0xFFC0C0C0u : 0xFF2060C0u;
      }
    }
  }
};
constexpr IconPixels kIcon{};

// The width and height of 32 match the 32 × 32 array in IconPixels.
constexpr ImageResource kIcons[] = {
    {IDR_MAINFRAME, 32, 32, kIcon.pixels},
};

}  // namespace

// The program's resource table; the MFC application registers it for the
// program's instance when it starts.
extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
    .strings = kStrings,
    .dialogs = kDialogs,
    .icons = kIcons,
};
