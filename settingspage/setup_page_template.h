// The camera settings page's dialog templates, 142 (English) and 143
// (Simplified Chinese, language 0x0804), as a resource script would hold
// them: 59 controls each with the same identifiers, in Tab order. Each
// number row is a label, a slider, an edit box at x = 124 (32 wide) and the
// spin control directly to its right, which takes the edit box as its buddy.
// Both modules put the two templates into their resource tables.
#pragma once

#include <commctrl.h>
#include <windows.h>

#include <iterator>

#include "settingspage/setup_page_ids.h"
#include "vireo/win32/resources.h"

namespace vireo::settingspage::templates {

// Builds one control entry in the argument order the tables use. The field after the style is 0
// for every control. Labels and group boxes pass -1 as their identifier because no code addresses
// them.
constexpr vireo::win32::DialogItemResource Item(const char* className, const char* text, int id,
                                               DWORD style, short x, short y, short cx, short cy) {
  return {className, text, id, style, 0, x, y, cx, cy};
}

// The base style of every control; the page style kPage is built separately.
inline constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// WS_GROUP on a group box ends the Tab group of the controls before it, such as an open radio set.
inline constexpr DWORD kGroupBox = kChild | BS_GROUPBOX | WS_GROUP;
// Like the group box, each label carries WS_GROUP, so the slider after it opens a new group for
// arrow-key navigation.
inline constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
inline constexpr DWORD kSlider = kChild | TBS_HORZ | TBS_NOTICKS | WS_TABSTOP;
// ES_NUMBER lets the box accept only digits.
inline constexpr DWORD kEdit = kChild | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP;
// UDS_AUTOBUDDY takes the control just before the spin in the item order as its buddy, so the edit
// box must stay directly in front of it. UDS_SETBUDDYINT writes the spin's position into that box
// as text, and UDS_NOTHOUSANDS leaves out separators, which ES_NUMBER would reject.
inline constexpr DWORD kSpin =
    kChild | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
inline constexpr DWORD kCheck = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
// WS_GROUP on the first radio button starts a set. The kRadio buttons that follow join it until
// the next WS_GROUP control, which in these tables is always a group box. Auto radio buttons are
// exclusive only within that set.
inline constexpr DWORD kFirstRadio = kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
inline constexpr DWORD kRadio = kChild | BS_AUTORADIOBUTTON;
inline constexpr DWORD kButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
// DS_CONTROL lets the page sit as a child inside another dialog. DS_SHELLFONT goes with the "MS
// Shell Dlg" face named in both templates.
inline constexpr DWORD kPage = WS_CHILD | DS_CONTROL | DS_SHELLFONT;

// ANSI class names; the slider and spin use the ANSI common-control class macros to match.
inline constexpr char kButtonClass[] = "Button";
inline constexpr char kStaticClass[] = "Static";
inline constexpr char kEditClass[] = "Edit";

// The rows of the template: group boxes first in their column, each number
// as label, slider, edit box (x = 124, 32 wide) and spin (directly right).
#define VIREO_NUMBER_ROW(label, controls, y, labelWidth)                           \
  Item(kStaticClass, label, -1, kLabel, 14, (y) + 3, labelWidth, 8),                 \
      Item(TRACKBAR_CLASSA, nullptr, controls.slider, kSlider, 50, y, 72, 14),       \
      Item(kEditClass, nullptr, controls.edit, kEdit, 124, y, 32, 14),               \
      Item(UPDOWN_CLASSA, nullptr, controls.spin, kSpin, 156, y, 10, 14)

// Coordinates are dialog units. In the Gamma row at y = 20, the label sits at y 23. The slider
// spans x 50 to 122, the edit box 124 to 156 and the spin 156 to 166, all inside the Color group
// box from x 8 to 172. The Vertical Flip and SAVE entries add WS_GROUP so they begin their own Tab
// groups.
inline constexpr vireo::win32::DialogItemResource kSetupPageEnglishItems[] = {
    Item(kButtonClass, "Color", -1, kGroupBox, 8, 8, 164, 84),
    VIREO_NUMBER_ROW("Gamma", kGammaControls, 20, 34),
    VIREO_NUMBER_ROW("Contrast", kContrastControls, 37, 34),
    Item(kButtonClass, "Color Enhancement", IDC_COLOR_ENHANCEMENT, kCheck, 14, 55, 90, 10),
    VIREO_NUMBER_ROW("Saturation", kSaturationControls, 70, 34),

    Item(kButtonClass, "Exposure con", -1, kGroupBox, 8, 93, 163, 80),
    Item(kButtonClass, "AE", IDC_AUTO_EXPOSURE, kCheck, 14, 105, 60, 10),
    VIREO_NUMBER_ROW("Target", kTargetControls, 118, 34),
    VIREO_NUMBER_ROW("ExpTime", kExposureControls, 136, 34),
    VIREO_NUMBER_ROW("Gain", kGainControls, 154, 34),

    Item(kButtonClass, "White Balance", -1, kGroupBox, 8, 174, 163, 83),
    VIREO_NUMBER_ROW("R", kRedControls, 186, 34),
    VIREO_NUMBER_ROW("G", kGreenControls, 203, 34),
    VIREO_NUMBER_ROW("B", kBlueControls, 220, 34),
    Item(kButtonClass, "AWB Once", IDC_AWB_ONCE, kButton, 50, 238, 72, 14),

    Item(kButtonClass, "Speed", -1, kGroupBox, 176, 9, 78, 43),
    Item(kButtonClass, "Normal", IDC_SPEED_NORMAL, kFirstRadio, 184, 22, 60, 10),
    Item(kButtonClass, "High", IDC_SPEED_HIGH, kRadio, 184, 36, 60, 10),

    Item(kButtonClass, "Power Frequency", -1, kGroupBox, 176, 54, 79, 38),
    Item(kButtonClass, "50 HZ", IDC_50HZ, kFirstRadio, 184, 66, 60, 10),
    Item(kButtonClass, "60 HZ", IDC_60HZ, kRadio, 184, 78, 60, 10),

    Item(kButtonClass, "Parameter Group", -1, kGroupBox, 175, 95, 78, 78),
    Item(kButtonClass, "A Group", IDC_GROUP_A, kFirstRadio, 184, 108, 60, 10),
    Item(kButtonClass, "B Group", IDC_GROUP_B, kRadio, 184, 124, 60, 10),
    Item(kButtonClass, "C Group", IDC_GROUP_C, kRadio, 184, 140, 60, 10),
    Item(kButtonClass, "D Group", IDC_GROUP_D, kRadio, 184, 156, 60, 10),

    Item(kButtonClass, "Other", -1, kGroupBox, 175, 176, 78, 50),
    Item(kButtonClass, "Vertical Flip", IDC_VFLIP, kCheck | WS_GROUP, 181, 188, 70, 10),
    Item(kButtonClass, "Horizontal Mirror", IDC_HFLIP, kCheck, 181, 201, 70, 10),
    Item(kButtonClass, "Mono Mode", IDC_MONO, kCheck, 181, 214, 70, 10),

    Item(kButtonClass, "SAVE", IDC_SAVE, kButton | WS_GROUP, 179, 236, 70, 14),
    Item(kButtonClass, "DEFAULT", IDC_DEFAULT, kButton, 179, 256, 70, 14),
};

// The same controls and identifiers; the page is shorter and the bottom
// buttons sit a little higher.
inline constexpr vireo::win32::DialogItemResource kSetupPageChineseItems[] = {
    Item(kButtonClass, "色彩", -1, kGroupBox, 8, 8, 164, 84),
    VIREO_NUMBER_ROW("伽玛", kGammaControls, 20, 34),
    VIREO_NUMBER_ROW("对比度", kContrastControls, 37, 34),
    Item(kButtonClass, "色彩增强", IDC_COLOR_ENHANCEMENT, kCheck, 14, 55, 80, 10),
    VIREO_NUMBER_ROW("饱和度", kSaturationControls, 70, 34),

    Item(kButtonClass, "曝光控制", -1, kGroupBox, 8, 93, 163, 80),
    Item(kButtonClass, "自动曝光", IDC_AUTO_EXPOSURE, kCheck, 14, 105, 60, 10),
    VIREO_NUMBER_ROW("目标", kTargetControls, 118, 34),
    VIREO_NUMBER_ROW("时间", kExposureControls, 136, 34),
    VIREO_NUMBER_ROW("增益", kGainControls, 154, 34),

    Item(kButtonClass, "手动白平衡", -1, kGroupBox, 8, 174, 163, 83),
    VIREO_NUMBER_ROW("红", kRedControls, 186, 34),
    VIREO_NUMBER_ROW("绿", kGreenControls, 203, 34),
    VIREO_NUMBER_ROW("蓝", kBlueControls, 220, 34),
    Item(kButtonClass, "一次白平衡", IDC_AWB_ONCE, kButton, 50, 238, 72, 14),

    Item(kButtonClass, "帧速", -1, kGroupBox, 176, 9, 78, 43),
    Item(kButtonClass, "一般", IDC_SPEED_NORMAL, kFirstRadio, 184, 22, 60, 10),
    Item(kButtonClass, "高速", IDC_SPEED_HIGH, kRadio, 184, 36, 60, 10),

    Item(kButtonClass, "电源频率", -1, kGroupBox, 176, 54, 79, 38),
    Item(kButtonClass, "50赫兹", IDC_50HZ, kFirstRadio, 184, 66, 60, 10),
    Item(kButtonClass, "60赫兹", IDC_60HZ, kRadio, 184, 78, 60, 10),

    Item(kButtonClass, "保存参数组", -1, kGroupBox, 175, 95, 78, 78),
    Item(kButtonClass, "A组", IDC_GROUP_A, kFirstRadio, 184, 108, 60, 10),
    Item(kButtonClass, "B组", IDC_GROUP_B, kRadio, 184, 124, 60, 10),
    Item(kButtonClass, "C组", IDC_GROUP_C, kRadio, 184, 140, 60, 10),
    Item(kButtonClass, "D组", IDC_GROUP_D, kRadio, 184, 156, 60, 10),

    Item(kButtonClass, "其他", -1, kGroupBox, 175, 176, 78, 50),
    Item(kButtonClass, "垂直翻转", IDC_VFLIP, kCheck | WS_GROUP, 181, 188, 70, 10),
    Item(kButtonClass, "横向翻转", IDC_HFLIP, kCheck, 181, 201, 70, 10),
    Item(kButtonClass, "灰阶模式", IDC_MONO, kCheck, 181, 214, 70, 10),

    Item(kButtonClass, "保存", IDC_SAVE, kButton | WS_GROUP, 179, 232, 70, 14),
    Item(kButtonClass, "默认", IDC_DEFAULT, kButton, 179, 250, 70, 14),
};

#undef VIREO_NUMBER_ROW

// The count is three left-hand sections of 14 controls each (one group box, three rows of four,
// and one more control). Then come 3 + 3 + 5 + 4 on the right and the two bottom buttons: 42 + 15
// + 2 = 59. Adding or dropping a control in either table must update this number.
static_assert(std::size(kSetupPageEnglishItems) == 59, "the page has 59 controls");
static_assert(std::size(kSetupPageChineseItems) == 59, "the page has 59 controls");

}  // namespace vireo::settingspage::templates

namespace vireo::settingspage {

// Both templates are 261 units wide. The English page is 310 tall, enough for DEFAULT, which ends
// at 256 + 14 = 270.
inline constexpr vireo::win32::DialogResource kSetupPageEnglish{
    .id = IDD_SETUP_PAGE,
    .language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
    .style = templates::kPage,
    .exStyle = 0,
    .x = 0,
    .y = 0,
    .cx = 261,
    .cy = 310,
    .caption = nullptr,
    .fontName = "MS Shell Dlg",
    .pointSize = 8,
    .items = templates::kSetupPageEnglishItems,
    .className = nullptr,
};

// The Chinese page is 301 tall; its DEFAULT button ends at 250 + 14 = 264.
inline constexpr vireo::win32::DialogResource kSetupPageChinese{
    .id = IDD_SETUP_PAGE_CHINESE,
    .language = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
    .style = templates::kPage,
    .exStyle = 0,
    .x = 0,
    .y = 0,
    .cx = 261,
    .cy = 301,
    .caption = nullptr,
    .fontName = "MS Shell Dlg",
    .pointSize = 8,
    .items = templates::kSetupPageChineseItems,
    .className = nullptr,
};

}  // namespace vireo::settingspage
