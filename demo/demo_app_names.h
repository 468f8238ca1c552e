// Names the demo program shares with the system around it.
#pragma once

// The single-instance mutex (its spelling is the one the program has always
// used; other tools look for it by this name).
inline constexpr char kDemoMutexName[] = "Arvneza USB2.0 DEMO";
// The registered message through which the camera library notifies.
inline constexpr char kCameraMessageName[] = "UserDefMsg";
