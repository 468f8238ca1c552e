// Window-manager services: resources of a module (strings).
#pragma once

#include <minwindef.h>
#include <windef.h>

VIREO_EXTERN_C_BEGIN

// resources
VIREO_WIN32_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
VIREO_WIN32_API int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);

VIREO_EXTERN_C_END
