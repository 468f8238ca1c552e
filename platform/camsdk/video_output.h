// What the camera library does with windows: draws frames into the video
// window the program handed to CameraInit, and posts its notifications to
// the program's window. Built on the platform's window layer where the
// platform has one; without it (a platform without windows) nothing is drawn
// or posted, and programs see frames through the callback only.
#pragma once

#include <windows.h>

namespace vireo::camsdk {

// A finished frame (blue, green, red; rows bottom-up, 3 × width bytes each)
// stretched over the window's client area. Called on the library's thread.
// Nothing for a NULL or destroyed window.
void DrawFrame(HWND window, const BYTE* bgr, int width, int height);

// PostMessage(window, message, 0, lParam); nothing without a window or a
// message id.
void PostNotification(HWND window, UINT message, LPARAM lParam);

}  // namespace vireo::camsdk
