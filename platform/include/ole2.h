// OLE: everything of the COM runtime (objbase.h).
#pragma once

#include <objbase.h>
