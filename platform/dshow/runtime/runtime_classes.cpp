// Offers the runtime's classes to the COM runtime as built-in classes, from
// the library's load until its unload.
#include <qedit.h>
#include <streams.h>
#include <uuids.h>

#include "device_enumerator.h"
#include "filter_graph.h"
#include "filter_mapper.h"
#include "sink_filters.h"
#include "system_clock.h"
#include "vireo/com/builtin_classes.h"

namespace vireo::dshow::runtime {
namespace {

// Adapts a class's CreateInstance into the builtin creation signature through CreateComObject. The
// factory is a template argument, so each class gets its own function.
template <LPFNNewCOMObject kCreate>
HRESULT CreateBuiltin(IUnknown* outer, REFIID iid, void** object) {
  return vireo::dshow::CreateComObject(kCreate, outer, iid, object);
}

struct BuiltinClass {
  const CLSID* clsid;
  vireo::com::BuiltinCreateFunction create;
};

// One table drives both registration and unregistration, so a class added here is added to both.
const BuiltinClass kClasses[] = {
    {&CLSID_FilterGraph, &CreateBuiltin<&FilterGraph::CreateInstance>},
    {&CLSID_SystemClock, &CreateBuiltin<&SystemClock::CreateInstance>},
    {&CLSID_FilterMapper2, &CreateBuiltin<&FilterMapper::CreateInstance>},
    {&CLSID_SystemDeviceEnum, &CreateBuiltin<&SystemDeviceEnum::CreateInstance>},
    {&CLSID_MemoryAllocator, &CreateBuiltin<&CMemAllocator::CreateInstance>},
    {&CLSID_SampleGrabber, &CreateBuiltin<&SampleGrabber::CreateInstance>},
    {&CLSID_NullRenderer, &CreateBuiltin<&NullRenderer::CreateInstance>},
};

class Registration {
 public:
  Registration() {
    for (const BuiltinClass& entry : kClasses) {
      vireo::com::RegisterBuiltinClass(*entry.clsid, entry.create);
    }
  }
  ~Registration() {
    for (const BuiltinClass& entry : kClasses) vireo::com::UnregisterBuiltinClass(*entry.clsid);
  }
};

// A namespace-scope static: its constructor registers every class when the library loads, and its
// destructor unregisters them at unload.
const Registration registration;

}  // namespace
}  // namespace vireo::dshow::runtime
