// What the test modules report to the tests: their static initialisers,
// DllMain calls and static destructors, in order. Lives in a library of its
// own, so the records survive the module that wrote them.
#pragma once

#include <string>
#include <vector>

namespace vireo::modtest {

enum class ProbeEvent { kStaticInitialised, kAttach, kDetach, kStaticDestroyed };

struct ProbeRecord {
  std::string module;
  ProbeEvent event;
  const void* instance = nullptr;
  // At attach: every static initialiser of the module had run.
  bool staticsReady = false;
  // DllMain's third argument.
  const void* reserved = nullptr;
};

void Record(ProbeRecord record);

// The records so far; clears them.
std::vector<ProbeRecord> TakeRecords();

}  // namespace vireo::modtest
