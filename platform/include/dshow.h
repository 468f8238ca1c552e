// Everything a DirectShow application includes.
#pragma once

#include <amvideo.h>
#include <control.h>
#include <evcode.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <windows.h>
