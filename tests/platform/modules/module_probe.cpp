#include "module_probe.h"

#include <mutex>
#include <utility>

namespace vireo::modtest {
namespace {

std::mutex& Mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::vector<ProbeRecord>& Records() {
  static auto* records = new std::vector<ProbeRecord>;
  return *records;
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
