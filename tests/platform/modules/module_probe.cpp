#include "module_probe.h"

#include <mutex>
#include <utility>

namespace vireo::modtest {
namespace {

// Allocated by this library's constructor, before any module that records
// here is initialised, and freed by its destructor, which runs
// after those of the modules that record here (they depend on it) and after
// every exit handler: so the probe outlives them, and when a module that
// refused its attach takes the probe with it on unloading (a program that does
// not link the probe itself), nothing is left behind.
std::mutex* mutexInstance = nullptr;
std::vector<ProbeRecord>* recordsInstance = nullptr;

std::mutex& Mutex() {
  return *mutexInstance;
}

std::vector<ProbeRecord>& Records() {
  return *recordsInstance;
}

__attribute__((constructor)) void CreateProbe() {
  mutexInstance = new std::mutex;
  recordsInstance = new std::vector<ProbeRecord>;
}

__attribute__((destructor)) void FreeProbe() {
  delete recordsInstance;
  recordsInstance = nullptr;
  delete mutexInstance;
  mutexInstance = nullptr;
}

}  // namespace

void Record(ProbeRecord record) {
  std::lock_guard lock(Mutex());
  Records().push_back(std::move(record));
}

std::vector<ProbeRecord> TakeRecords() {
  std::lock_guard lock(Mutex());
  return std::exchange(Records(), {});
}

}  // namespace vireo::modtest
