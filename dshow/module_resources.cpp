// The module's resources: the page titles and the dialog templates of the
// two property pages, English and Simplified Chinese.
#include <windows.h>

#include "dshow/size_page_ids.h"
#include "settingspage/setup_page_ids.h"
#include "settingspage/setup_page_template.h"
#include "vireo/win32/resources.h"

namespace {

// The settings page's titles begin with a blank, as its tab shows them.
constexpr vireo::win32::StringResource kStrings[] = {
    {IDS_SIZE_TITLE_CHINESE, "视频尺寸"},
    {IDS_SIZE_TITLE, "Video Size"},
    {IDS_SETUP_TITLE, " SETUP"},
    {IDS_SETUP_TITLE_CHINESE, " 设置"},
};

constexpr DWORD kFirstSizeRadio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP;
constexpr DWORD kSizeRadio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;

// Three automatic radio buttons of one group, the same in both languages.
constexpr vireo::win32::DialogItemResource kSizeItems[] = {
    {"Button", "2048 * 1536", IDC_SIZE_2048, kFirstSizeRadio, 0, 24, 24, 90, 10},
    {"Button", "1024 * 768", IDC_SIZE_1024, kSizeRadio, 0, 24, 38, 90, 10},
    {"Button", "640 * 480", IDC_SIZE_640, kSizeRadio, 0, 24, 54, 90, 10},
};

constexpr DWORD kChildPage = WS_CHILD | DS_CONTROL | DS_SHELLFONT;

constexpr vireo::win32::DialogResource kDialogs[] = {
    {.id = IDD_SIZE_PAGE_CHINESE,
     .language = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED),
     .style = kChildPage,
     .exStyle = 0,
     .x = 0,
     .y = 0,
     .cx = 153,
     .cy = 120,
     .caption = nullptr,
     .fontName = "MS Shell Dlg",
     .pointSize = 8,
     .items = kSizeItems,
     .className = nullptr},
    {.id = IDD_SIZE_PAGE,
     .language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
     .style = kChildPage,
     .exStyle = 0,
     .x = 0,
     .y = 0,
     .cx = 153,
     .cy = 121,
     .caption = nullptr,
     .fontName = "MS Shell Dlg",
     .pointSize = 8,
     .items = kSizeItems,
     .className = nullptr},
    vireo::settingspage::kSetupPageEnglish,
    vireo::settingspage::kSetupPageChinese,
};

}  // namespace

extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
    .strings = kStrings,
    .dialogs = kDialogs,
    .icons = {},
    .bitmaps = {},
};
