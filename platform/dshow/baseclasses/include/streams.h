// The DirectShow base classes: everything a filter module includes.
#pragma once

// Order matters: the video structures need the base types and the
// DirectShow interfaces declared first.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <uuids.h>
#include <vfwmsgs.h>
// clang-format on

#include "amfilter.h"
#include "cprop.h"
#include "combase.h"
#include "dllsetup.h"
#include "mtype.h"
#include "source.h"
#include "wxdebug.h"
#include "wxutil.h"

// Reference-time units (100 ns).
#define UNITS 10000000
#define MILLISECONDS 10000
