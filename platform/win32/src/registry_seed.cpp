// The keys a new registry starts with. The runtime's own standard keys are
// listed here, so that registering and unregistering a module later adds and
// removes exactly that module's keys.
#include <string_view>
#include <vector>

#include "registry_store.h"

namespace vireo::win32::registry {
namespace {

enum class Hive { kLocalMachine, kClasses };

struct StandardKey {
  Hive hive;
  const char* path;
};

constexpr StandardKey kStandardKeys[] = {
    {Hive::kLocalMachine, "Software"},
    {Hive::kClasses, "CLSID"},
};

}  // namespace

void SeedNewRegistry(Transaction& transaction) {
  std::vector<std::string_view> names;
  for (const StandardKey& key : kStandardKeys) {
    KeyId base = key.hive == Hive::kClasses ? transaction.ClassesKey() : kLocalMachineKey;
    SplitKeyPath(key.path, &names);
    bool created = false;
    transaction.CreatePath(base, names, &created);
  }
}

}  // namespace vireo::win32::registry
