/*
 * Records a "statics-inner" initialisation event during static construction, and
 * InnerStaticLibraryReady reports whether that initialiser has run.
 */
#include "module_probe.h"
#include "module_statics.h"

namespace vireo::modtest {
namespace {

struct Initialised {
  Initialised() {
    Record({"statics-inner", ProbeEvent::kStaticInitialised});
    ready = true;
  }
  bool ready = false;
};
Initialised initialised;

}  // namespace

bool InnerStaticLibraryReady() {
  return initialised.ready;
}

}  // namespace vireo::modtest
