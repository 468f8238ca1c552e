/*
 * Builds the two in-memory layouts of the settings page, English and Simplified Chinese, as tables
 * of controls that carry the identifiers and rows from setup_page_ids.h. Both tables list the same
 * 59 controls in the same order and differ in captions, one check box width and the height of the
 * bottom buttons. SetupPageTemplate picks one by a flag. Entry order matters, because each spin
 * attaches to the control listed just before it, its edit box.
 */
#include "settingspage/setup_page_template.h"

#include <commctrl.h>
#include <windows.h>

#include "settingspage/setup_page_ids.h"

namespace vireo::settingspage {
namespace {

// Every control is a visible child of the page.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// WS_GROUP on group boxes and labels starts a new dialog group, ending any run of radio buttons or
// check boxes before it.
constexpr DWORD kGroupBox = kChild | BS_GROUPBOX | WS_GROUP;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kSlider = kChild | TBS_HORZ | TBS_NOTICKS | WS_TABSTOP;
// ES_NUMBER lets only digits be typed, which matches ReadEdit's digit check.
constexpr DWORD kEdit = kChild | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP;
// UDS_AUTOBUDDY takes the previous control as buddy, hence the edit box just before each spin.
// UDS_SETBUDDYINT writes the spin's value into the box, raising the change notification that
// OnEditChange handles. UDS_NOTHOUSANDS keeps separators out, so 4000 stays all digits.
constexpr DWORD kSpin =
    kChild | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
// Only the first radio button of a set carries WS_GROUP; an auto radio button unchecks the others
// only up to the next WS_GROUP control.
constexpr DWORD kFirstRadio = kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
// DS_CONTROL lets the page sit as a child inside a sheet or property frame; DS_SHELLFONT with "MS
// Shell Dlg" gives the shell dialog font.
constexpr DWORD kPage = WS_CHILD | DS_CONTROL | DS_SHELLFONT;

constexpr char kButtonClass[] = "Button";
constexpr char kStaticClass[] = "Static";
constexpr char kEditClass[] = "Edit";

// The rows of the template: group boxes first in their column, each number
// as label, slider, edit box (x = 124, 32 wide) and spin (directly right).
#define VIREO_NUMBER_ROW(label, controls, y, labelWidth)                                   \
  {kStaticClass, label, -1, kLabel, 14, (y) + 3, labelWidth, 8},                           \
      {TRACKBAR_CLASSA, nullptr, controls.slider, kSlider, 50, y, 72, 14},                 \
      {kEditClass, nullptr, controls.edit, kEdit, 124, y, 32, 14}, {                       \
    UPDOWN_CLASSA, nullptr, controls.spin, kSpin, 156, y, 10, 14                           \
  }

// Each entry gives class, text, identifier, style, then x, y, width and height in dialog units;
// identifiers of -1 mark captions nothing addresses. A number row fills the colour box from x 8 to
// 172: label from 14, slider 50 to 122, edit box 124 to 156, spin 156 to 166. WS_GROUP on Vertical
// Flip closes the group radio set, and on SAVE it closes the check boxes.
constexpr TemplateControl kEnglishControls[] = {
    {kButtonClass, "Color", -1, kGroupBox, 8, 8, 164, 84},
    VIREO_NUMBER_ROW("Gamma", kGammaControls, 20, 34),
    VIREO_NUMBER_ROW("Contrast", kContrastControls, 37, 34),
    {kButtonClass, "Color Enhancement", IDC_COLOR_ENHANCEMENT, kCheck, 14, 55, 90, 10},
    VIREO_NUMBER_ROW("Saturation", kSaturationControls, 70, 34),

    {kButtonClass, "Exposure con", -1, kGroupBox, 8, 93, 163, 80},
    {kButtonClass, "AE", IDC_AUTO_EXPOSURE, kCheck, 14, 105, 60, 10},
    VIREO_NUMBER_ROW("Target", kTargetControls, 118, 34),
    VIREO_NUMBER_ROW("ExpTime", kExposureControls, 136, 34),
    VIREO_NUMBER_ROW("Gain", kGainControls, 154, 34),

    {kButtonClass, "White Balance", -1, kGroupBox, 8, 174, 163, 83},
    VIREO_NUMBER_ROW("R", kRedControls, 186, 34),
    VIREO_NUMBER_ROW("G", kGreenControls, 203, 34),
    VIREO_NUMBER_ROW("B", kBlueControls, 220, 34),
    {kButtonClass, "AWB Once", IDC_AWB_ONCE, kButton, 50, 238, 72, 14},

    {kButtonClass, "Speed", -1, kGroupBox, 176, 9, 78, 43},
    {kButtonClass, "Normal", IDC_SPEED_NORMAL, kFirstRadio, 184, 22, 60, 10},
    {kButtonClass, "High", IDC_SPEED_HIGH, kRadio, 184, 36, 60, 10},

    {kButtonClass, "Power Frequency", -1, kGroupBox, 176, 54, 79, 38},
    {kButtonClass, "50 HZ", IDC_50HZ, kFirstRadio, 184, 66, 60, 10},
    {kButtonClass, "60 HZ", IDC_60HZ, kRadio, 184, 78, 60, 10},

    {kButtonClass, "Parameter Group", -1, kGroupBox, 175, 95, 78, 78},
    {kButtonClass, "A Group", IDC_GROUP_A, kFirstRadio, 184, 108, 60, 10},
    {kButtonClass, "B Group", IDC_GROUP_B, kRadio, 184, 124, 60, 10},
    {kButtonClass, "C Group", IDC_GROUP_C, kRadio, 184, 140, 60, 10},
    {kButtonClass, "D Group", IDC_GROUP_D, kRadio, 184, 156, 60, 10},

    {kButtonClass, "Other", -1, kGroupBox, 175, 176, 78, 50},
    {kButtonClass, "Vertical Flip", IDC_VFLIP, kCheck | WS_GROUP, 181, 188, 70, 10},
    {kButtonClass, "Horizontal Mirror", IDC_HFLIP, kCheck, 181, 201, 70, 10},
    {kButtonClass, "Mono Mode", IDC_MONO, kCheck, 181, 214, 70, 10},

    {kButtonClass, "SAVE", IDC_SAVE, kButton | WS_GROUP, 179, 236, 70, 14},
    {kButtonClass, "DEFAULT", IDC_DEFAULT, kButton, 179, 256, 70, 14},
};

// The same controls and identifiers; the page is shorter and the bottom
// buttons sit a little higher.
constexpr TemplateControl kChineseControls[] = {
    {kButtonClass, "色彩", -1, kGroupBox, 8, 8, 164, 84},
    VIREO_NUMBER_ROW("伽玛", kGammaControls, 20, 34),
    VIREO_NUMBER_ROW("对比度", kContrastControls, 37, 34),
    {kButtonClass, "色彩增强", IDC_COLOR_ENHANCEMENT, kCheck, 14, 55, 80, 10},
    VIREO_NUMBER_ROW("饱和度", kSaturationControls, 70, 34),

    {kButtonClass, "曝光控制", -1, kGroupBox, 8, 93, 163, 80},
    {kButtonClass, "自动曝光", IDC_AUTO_EXPOSURE, kCheck, 14, 105, 60, 10},
    VIREO_NUMBER_ROW("目标", kTargetControls, 118, 34),
    VIREO_NUMBER_ROW("时间", kExposureControls, 136, 34),
    VIREO_NUMBER_ROW("增益", kGainControls, 154, 34),

    {kButtonClass, "手动白平衡", -1, kGroupBox, 8, 174, 163, 83},
    VIREO_NUMBER_ROW("红", kRedControls, 186, 34),
    VIREO_NUMBER_ROW("绿", kGreenControls, 203, 34),
    VIREO_NUMBER_ROW("蓝", kBlueControls, 220, 34),
    {kButtonClass, "一次白平衡", IDC_AWB_ONCE, kButton, 50, 238, 72, 14},

    {kButtonClass, "帧速", -1, kGroupBox, 176, 9, 78, 43},
    {kButtonClass, "一般", IDC_SPEED_NORMAL, kFirstRadio, 184, 22, 60, 10},
    {kButtonClass, "高速", IDC_SPEED_HIGH, kRadio, 184, 36, 60, 10},

    {kButtonClass, "电源频率", -1, kGroupBox, 176, 54, 79, 38},
    {kButtonClass, "50赫兹", IDC_50HZ, kFirstRadio, 184, 66, 60, 10},
    {kButtonClass, "60赫兹", IDC_60HZ, kRadio, 184, 78, 60, 10},

    {kButtonClass, "保存参数组", -1, kGroupBox, 175, 95, 78, 78},
    {kButtonClass, "A组", IDC_GROUP_A, kFirstRadio, 184, 108, 60, 10},
    {kButtonClass, "B组", IDC_GROUP_B, kRadio, 184, 124, 60, 10},
    {kButtonClass, "C组", IDC_GROUP_C, kRadio, 184, 140, 60, 10},
    {kButtonClass, "D组", IDC_GROUP_D, kRadio, 184, 156, 60, 10},

    {kButtonClass, "其他", -1, kGroupBox, 175, 176, 78, 50},
    {kButtonClass, "垂直翻转", IDC_VFLIP, kCheck | WS_GROUP, 181, 188, 70, 10},
    {kButtonClass, "横向翻转", IDC_HFLIP, kCheck, 181, 201, 70, 10},
    {kButtonClass, "灰阶模式", IDC_MONO, kCheck, 181, 214, 70, 10},

    {kButtonClass, "保存", IDC_SAVE, kButton | WS_GROUP, 179, 232, 70, 14},
    {kButtonClass, "默认", IDC_DEFAULT, kButton, 179, 250, 70, 14},
};

#undef VIREO_NUMBER_ROW

// The page is 261 wide and 310 high, room for DEFAULT, which ends at 256 + 14 = 270.
constexpr TemplateDialog kEnglish{IDD_SETUP_PAGE,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                  kPage,
                                  261,
                                  310,
                                  "MS Shell Dlg",
                                  8,
                                  kEnglishControls};
// This page is 9 units shorter, and its DEFAULT button ends at 250 + 14 = 264.
constexpr TemplateDialog kChinese{IDD_SETUP_PAGE_CHINESE,
                                  MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
                                  kPage,
                                  261,
                                  301,
                                  "MS Shell Dlg",
                                  8,
                                  kChineseControls};

// Both tables must keep this count: 14 colour, 14 exposure, 14 white balance, 3 speed, 3
// frequency, 5 group, 4 other and 2 bottom buttons.
static_assert(std::size(kEnglishControls) == 59, "the page has 59 controls");
static_assert(std::size(kChineseControls) == 59, "the page has 59 controls");

}  // namespace

// Returns a reference to a static table that lasts for the whole program; true picks the
// Simplified Chinese layout.
const TemplateDialog& SetupPageTemplate(bool chinese) { return chinese ? kChinese : kEnglish; }

}  // namespace vireo::settingspage
