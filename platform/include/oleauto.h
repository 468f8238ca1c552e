// Automation helpers (BSTR and VARIANT functions), declared in objbase.h.
#pragma once

#include <objbase.h>
