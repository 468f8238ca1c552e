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
    // DirectShow filter categories: the video input devices, and the default
    // category filters register in.
    {Hive::kClasses, "CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance"},
    {Hive::kClasses, "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance"},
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
