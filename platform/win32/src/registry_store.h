// The registry's storage: one SQLite database in the platform root, shared by
// every process of the user. Keys form a tree of rows; values belong to keys.
// Only the registry functions and the seeding of a new database use it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireo::win32::registry {

// What Windows answers when the registry's storage itself fails (database
// unreadable, disk full, a lock never granted).
inline constexpr LSTATUS kErrorRegistryIoFailed = 1016;

// Longest key name component Windows accepts.
inline constexpr std::size_t kMaxKeyNameLength = 255;

using KeyId = std::int64_t;

// The hive roots have fixed ids; HKEY_CLASSES_ROOT is the ordinary-looking
// key HKEY_CURRENT_USER\Software\Classes, whose id Transaction::ClassesKey answers.
inline constexpr KeyId kLocalMachineKey = 1;
inline constexpr KeyId kCurrentUserKey = 2;

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Splits a key path at '\' into its names. An empty path has no names (the
// key itself). False when a name is empty (leading, doubled or trailing '\')
// or longer than kMaxKeyNameLength.
bool SplitKeyPath(std::string_view path, std::vector<std::string_view>* names);

// One transaction on the store. Valid only inside a body given to
// ReadTransaction or WriteTransaction; writes only in the latter.
class Connection;
class Transaction {
 public:
  explicit Transaction(Connection& connection) : connection_(connection) {}

  bool KeyExists(KeyId key);
  KeyId ClassesKey();

  // The key reached from `base` through `names`, compared case-insensitively.
  std::optional<KeyId> FindPath(KeyId base, const std::vector<std::string_view>& names);
  // Like FindPath, creating every missing key on the way with the name as
  // given; *created tells whether the last key was new. Keys created `fixed`
  // can never be deleted (the hive roots and the path to the classes key).
  KeyId CreatePath(KeyId base, const std::vector<std::string_view>& names, bool* created,
                   bool fixed = false);

  // Name of the subkey at `index` in the stable enumeration order.
  std::optional<std::string> SubkeyNameAt(KeyId key, DWORD index);
  bool HasSubkeys(KeyId key);
  // Whether `key` (when includeSelf) or any key below it must not be deleted.
  bool SubtreeHasFixedKey(KeyId key, bool includeSelf);
  // Deletes the key with all its subkeys and values.
  void DeleteKey(KeyId key);
  // Deletes every subkey and value of the key; the key stays.
  void DeleteContents(KeyId key);

  std::optional<Value> FindValue(KeyId key, std::string_view name);
  // The value at `index` in the stable enumeration order (order of creation).
  std::optional<Value> ValueAt(KeyId key, DWORD index);
  // Creates or replaces a value; a replaced value keeps its name and place.
  void SetValue(KeyId key, std::string_view name, DWORD type, const BYTE* data, DWORD size);
  bool DeleteValue(KeyId key, std::string_view name);

 private:
  Connection& connection_;
};

using TransactionBody = std::function<LSTATUS(Transaction&)>;

// Runs `body` in one transaction and answers its status, or the store's
// failure (kErrorRegistryIoFailed, ERROR_OUTOFMEMORY). A write transaction is
// committed only when the body answers ERROR_SUCCESS; anything else leaves
// the store unchanged. When another process holds the database the body is
// run again, so it must have no effect but on its own results.
LSTATUS ReadTransaction(const TransactionBody& body);
LSTATUS WriteTransaction(const TransactionBody& body);

// Whether this process can only read the store (its folder or file is
// write-protected); nothing when the store cannot be opened at all.
std::optional<bool> StoreIsReadOnly();

// Fills a new database with the standard keys the platform's runtime expects.
// Runs once, in the transaction that creates the database.
void SeedNewRegistry(Transaction& transaction);

}  // namespace vireo::win32::registry
