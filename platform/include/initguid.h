// Identifiers defined with DEFINE_GUID are inline constants here (see
// guiddef.h), so there is nothing to switch on: this header only lets code
// include it before the headers whose identifiers it instantiates.
#pragma once

#include <guiddef.h>
