// Everything the system takes from the Windows headers, as one include:
// the umbrella over the headers below, each of which can also be included
// on its own.
#pragma once

#include <minwindef.h>
#include <winbase.h>
#include <windef.h>
#include <winerror.h>
#include <wingdi.h>
#include <winioctl.h>
#include <winnls.h>
#include <winnt.h>
#include <winreg.h>
#include <winuser.h>
