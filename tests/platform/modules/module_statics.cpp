/*
 * Records a "statics" initialisation event during static construction and reports readiness
 * together with the inner library's initialiser.
 */
#include "module_statics.h"

#include "module_probe.h"

namespace vireo::modtest {
namespace {

struct Initialised {
  Initialised() {
    Record({"statics", ProbeEvent::kStaticInitialised});
    ready = true;
  }
  bool ready = false;
};
Initialised initialised;

}  // namespace

bool StaticLibrariesReady() {
  return initialised.ready && InnerStaticLibraryReady();
}

}  // namespace vireo::modtest
