// Resource and control identifiers of the camera settings page, and the
// range of every number the page shows. Both modules carry the page under the
// same identifiers.
#pragma once

#include <windows.h>

// Dialog templates and page titles.
#define IDD_SETUP_PAGE 142           // English
#define IDD_SETUP_PAGE_CHINESE 143   // Simplified Chinese (language 0x0804)
#define IDS_SETUP_TITLE 119          // " SETUP"
#define IDS_SETUP_TITLE_CHINESE 120  // " 设置"

// Colour.
#define IDC_GAMMA_SLIDER 1011
#define IDC_GAMMA_EDIT 1004
#define IDC_GAMMA_SPIN 1005
#define IDC_CONTRAST_SLIDER 1012
#define IDC_CONTRAST_EDIT 1006
#define IDC_CONTRAST_SPIN 1007
#define IDC_COLOR_ENHANCEMENT 1002
#define IDC_SATURATION_SLIDER 1013
#define IDC_SATURATION_EDIT 1014
#define IDC_SATURATION_SPIN 1015

// Exposure.
#define IDC_AUTO_EXPOSURE 1003
#define IDC_TARGET_SLIDER 1017
#define IDC_TARGET_EDIT 1016
#define IDC_TARGET_SPIN 1021
#define IDC_EXPOSURE_SLIDER 1018
#define IDC_EXPOSURE_EDIT 1022
#define IDC_EXPOSURE_SPIN 1024
#define IDC_GAIN_SLIDER 1019
#define IDC_GAIN_EDIT 1025
#define IDC_GAIN_SPIN 1026

// White balance.
#define IDC_RED_SLIDER 1033
#define IDC_RED_EDIT 1027
#define IDC_RED_SPIN 1032
#define IDC_GREEN_SLIDER 1034
#define IDC_GREEN_EDIT 1036
#define IDC_GREEN_SPIN 1037
#define IDC_BLUE_SLIDER 1035
#define IDC_BLUE_EDIT 1038
#define IDC_BLUE_SPIN 1039
#define IDC_AWB_ONCE 1023

// Other, speed, mains frequency, groups, storage.
#define IDC_VFLIP 1008
#define IDC_HFLIP 1009
#define IDC_MONO 1010
#define IDC_SPEED_NORMAL 1028
#define IDC_SPEED_HIGH 1029
#define IDC_50HZ 1030
#define IDC_60HZ 1031
#define IDC_GROUP_A 1045
#define IDC_GROUP_B 1046
#define IDC_GROUP_C 1047
#define IDC_GROUP_D 1048
#define IDC_SAVE 1049
#define IDC_DEFAULT 1020

namespace vireo::settingspage {

// One number of the page: its slider, the edit box that carries the value to
// the camera, the spin control beside the edit box, and the range all three
// cover. The ranges are the page's own: some are narrower than what the
// settings record accepts from the registry (target from 50, gains from 10),
// so that the page never offers a value the image pipeline was not tuned for.
struct NumberControls {
  int slider;
  int edit;
  int spin;
  UINT minimum;
  UINT maximum;
};

inline constexpr NumberControls kGammaControls{IDC_GAMMA_SLIDER, IDC_GAMMA_EDIT, IDC_GAMMA_SPIN, 10,
                                               250};
inline constexpr NumberControls kContrastControls{IDC_CONTRAST_SLIDER, IDC_CONTRAST_EDIT,
                                                  IDC_CONTRAST_SPIN, 0, 100};
inline constexpr NumberControls kSaturationControls{IDC_SATURATION_SLIDER, IDC_SATURATION_EDIT,
                                                    IDC_SATURATION_SPIN, 0, 255};
inline constexpr NumberControls kTargetControls{IDC_TARGET_SLIDER, IDC_TARGET_EDIT, IDC_TARGET_SPIN,
                                                50, 200};
inline constexpr NumberControls kExposureControls{IDC_EXPOSURE_SLIDER, IDC_EXPOSURE_EDIT,
                                                  IDC_EXPOSURE_SPIN, 1, 4000};
inline constexpr NumberControls kGainControls{IDC_GAIN_SLIDER, IDC_GAIN_EDIT, IDC_GAIN_SPIN, 1, 80};
inline constexpr NumberControls kRedControls{IDC_RED_SLIDER, IDC_RED_EDIT, IDC_RED_SPIN, 10, 255};
inline constexpr NumberControls kGreenControls{IDC_GREEN_SLIDER, IDC_GREEN_EDIT, IDC_GREEN_SPIN, 10,
                                               255};
inline constexpr NumberControls kBlueControls{IDC_BLUE_SLIDER, IDC_BLUE_EDIT, IDC_BLUE_SPIN, 10, 255};

// The nine rows in the order the page fills its edit boxes.
inline constexpr NumberControls kNumberRows[] = {
    kGammaControls,    kContrastControls, kSaturationControls,
    kTargetControls,   kExposureControls, kGainControls,
    kRedControls,      kGreenControls,    kBlueControls,
};

}  // namespace vireo::settingspage
