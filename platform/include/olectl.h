// The property frame: a modal window that shows the property pages of one
// or more objects, with OK, Cancel and Apply. Implemented by the platform's
// DirectShow runtime.
#pragma once

#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#ifndef VIREO_PROPERTY_FRAME_API
#define VIREO_PROPERTY_FRAME_API __attribute__((visibility("default")))
#endif

extern "C" {

// Creates every page of pPageClsID (CoCreateInstance, IPropertyPage), gives
// each a site and the objects, shows the first in a frame owned by
// hwndOwner at (x, y) relative to the owner, and returns when the user
// closes the frame: OK applies every dirty page, then closes; Cancel and the
// close box close without applying; Apply applies the dirty pages and stays.
// Each page is deactivated, disconnected (SetObjects(0, NULL)) and released
// at the end. E_POINTER for null arrays with a non-zero count; the first
// creation or connection failure otherwise.
VIREO_PROPERTY_FRAME_API HRESULT STDAPICALLTYPE OleCreatePropertyFrame(
    HWND hwndOwner, UINT x, UINT y, LPCOLESTR lpszCaption, ULONG cObjects, LPUNKNOWN* ppUnk,
    ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved, LPVOID pvReserved);

}  // extern "C"
