// The camera library on a platform without a window layer: programs get
// frames through the callback, and nothing is drawn or posted.
#include "video_output.h"

namespace vireo::camsdk {

void DrawFrame(HWND, const BYTE*, int, int) {}

void PostNotification(HWND, UINT, LPARAM) {}

}  // namespace vireo::camsdk
