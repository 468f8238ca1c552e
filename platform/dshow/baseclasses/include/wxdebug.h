// Checking helpers of the DirectShow base classes. Debug tracing and
// assertions compile to nothing, as in a release build of a filter.
#pragma once

#include <windows.h>

#define ASSERT(expression) ((void)0)
#define EXECUTE_ASSERT(expression) ((void)(expression))
#define DbgLog(arguments) ((void)0)
#define NAME(text) (text)

// Returns `result` from the calling function when `pointer` is NULL.
#define CheckPointer(pointer, result) \
  do {                                \
    if ((pointer) == NULL) {          \
      return (result);                \
    }                                 \
  } while (0)

#define ValidateReadPtr(pointer, size) ((void)0)
#define ValidateWritePtr(pointer, size) ((void)0)
#define ValidateReadWritePtr(pointer, size) ((void)0)
