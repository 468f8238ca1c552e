// Common controls of the MFC subset (CSliderCtrl lives with the rest in afxwin.h).
#pragma once

#include "afxwin.h"
