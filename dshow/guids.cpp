// The module's own identifiers, instantiated once: the headers only declare
// them where the compiler needs a single definition.
#include <initguid.h>

#include "dshow/ivireo.h"
