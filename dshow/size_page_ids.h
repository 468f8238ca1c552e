// Resource and control identifiers of the video size page.
#pragma once

// Dialog templates and titles, chosen by the module's language flag.
#define IDD_SIZE_PAGE_CHINESE 103
#define IDD_SIZE_PAGE 104
#define IDS_SIZE_TITLE_CHINESE 113  // "视频尺寸"
#define IDS_SIZE_TITLE 114          // "Video Size"

// The three radio buttons, one per size index.
#define IDC_SIZE_2048 1001
#define IDC_SIZE_1024 1002
#define IDC_SIZE_640 1003
