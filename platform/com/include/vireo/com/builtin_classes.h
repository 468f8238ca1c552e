// Classes the COM runtime offers itself, without any registry entry: the
// platform's DirectShow runtime (filter graph, filter mapper, device
// enumerator, memory allocator, sink filters) registers its classes here
// from a static initialiser of its library. CoCreateInstance and
// CoGetClassObject look here before HKEY_CLASSES_ROOT.
//
// The COM library loads the platform's class libraries (kBuiltinClassLibraries)
// on first use, so a client finds the built-in classes whether or not it
// links them.
#pragma once

#include <objbase.h>

namespace vireo::com {

// Creates an object of the class, as IClassFactory::CreateInstance does:
// `outer` is the controlling unknown for aggregation (the runtime has already
// checked that `iid` is IID_IUnknown in that case), *object receives the
// interface `iid` with one reference, or NULL on failure.
using BuiltinCreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

// Adds a class, or replaces the creation function of one already added.
VIREO_COM_API void RegisterBuiltinClass(REFCLSID clsid, BuiltinCreateFunction create);
// Removes a class (nothing happens for an unknown one).
VIREO_COM_API void UnregisterBuiltinClass(REFCLSID clsid);

// File names, in the platform's module folder, of the libraries that
// register built-in classes; loaded once, on the first class lookup. A
// missing library is skipped.
inline constexpr const char* kBuiltinClassLibraries[] = {"libvireo_dshow_runtime.so"};

// Loads those libraries now if that has not happened yet (a test that replaces
// a built-in class calls this first, so the library cannot replace it back).
VIREO_COM_API void LoadBuiltinClassLibraries();

}  // namespace vireo::com
