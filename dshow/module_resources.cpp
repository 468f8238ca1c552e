// The module's resources: the page titles and the dialog templates of the
// two property pages, English and Simplified Chinese.
#include <windows.h>

#include "dshow/size_property_page.h"
#include "settingspage/setup_page_ids.h"
#include "vireo/win32/resources.h"

namespace {

// The settings page's titles begin with a blank, as its tab shows them.
constexpr vireo::win32::StringResource kStrings[] = {
    {IDS_SIZE_TITLE_CHINESE, "视频尺寸"},
    {IDS_SIZE_TITLE, "Video Size"},
    {IDS_SETUP_TITLE, " SETUP"},
    {IDS_SETUP_TITLE_CHINESE, " 设置"},
};

}  // namespace

extern "C" const vireo::win32::ModuleResources VireoModuleResources = {
    .strings = kStrings,
};
