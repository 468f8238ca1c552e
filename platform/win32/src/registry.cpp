// The registry functions: handles, argument rules and Windows' answers, on
// top of the SQLite store.
#include <pthread.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "registry_store.h"

namespace vireo::win32::registry {
namespace {

// Rights a handle grants: the key rights and DELETE; generic rights map onto them.
constexpr REGSAM kDelete = 0x00010000;
// MAXIMUM_ALLOWED is not checked against anything here; GrantedRights simply answers it with every
// key right.
constexpr REGSAM kMaximumAllowed = 0x02000000;
// The full set a handle can hold: the predefined keys get exactly this in LookUp, and GENERIC_ALL
// or maximum allowed expands to it.
constexpr REGSAM kAllKeyRights = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                 KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK | kDelete;

// Bits of desired outside the key rights and the three generic ones are dropped. For example,
// GENERIC_READ alone yields query, enumerate and notify, so RegSetValueExA on such a handle fails
// in Open with ERROR_ACCESS_DENIED. A desired of 0 gives a handle with no rights, which still
// works where the needed rights are 0 (RegOpenKeyExA and RegDeleteKeyA on their base key).
REGSAM GrantedRights(REGSAM desired) {
  REGSAM rights = desired & kAllKeyRights;
  if (desired & GENERIC_READ) rights |= KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
  if (desired & GENERIC_WRITE) rights |= KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
  if (desired & (GENERIC_ALL | kMaximumAllowed)) rights |= kAllKeyRights;
  return rights;
}

// Where a handle points. The classes root is found in the store, as the key
// HKEY_CURRENT_USER\Software\Classes.
constexpr KeyId kClassesRoot = -1;

// A key of kClassesRoot is not a stored id; ResolveKey swaps it for the store's classes key inside
// each transaction.
struct OpenKey {
  KeyId key = 0;
  REGSAM rights = 0;
};

// Open handles of this process. A handle value is never reused, so a closed
// handle stays invalid instead of reaching some later key.
class HandleTable {
 public:
  // next_ is advanced before the insert, so the first handle is 0x10008 and the next 0x10010.
  // next_ only grows, which is what keeps a closed value from naming a later key.
  HKEY Add(OpenKey key) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_ += kStep;
    open_.emplace(next_, key);
    return reinterpret_cast<HKEY>(next_);
  }

  // Returns a copy, so the caller keeps using it after the lock is released even if another thread
  // closes the handle meanwhile.
  std::optional<OpenKey> Find(HKEY handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = open_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == open_.end()) return std::nullopt;
    return found->second;
  }

  // True only for a handle that was open; a second close of the same value finds nothing.
  bool Remove(HKEY handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.erase(reinterpret_cast<std::uintptr_t>(handle)) > 0;
  }

  // Exposed only so the fork handlers can hold the table's lock across fork.
  std::mutex& Mutex() { return mutex_; }

 private:
  // Far from null and from the predefined keys, aligned like a pointer.
  static constexpr std::uintptr_t kStep = 8;
  std::mutex mutex_;
  std::uintptr_t next_ = 0x10000;
  std::unordered_map<std::uintptr_t, OpenKey> open_;
};

// Declared ahead because the fork handlers below call it and Handles in turn registers them.
HandleTable& Handles();
// Fork prepare handler: takes the lock so no other thread holds it mid-update when the process is
// copied.
void LockHandlesForFork() {
  Handles().Mutex().lock();
}
// Runs in both parent and child after fork, releasing the lock taken in the prepare handler.
void UnlockHandlesAfterFork() {
  Handles().Mutex().unlock();
}

// The lambda runs once, under the static's initialization, so pthread_atfork is registered exactly
// one time.
HandleTable& Handles() {
  // Never destroyed: modules may close keys from their own destructors at exit.
  static HandleTable* table = [] {
    auto* created = new HandleTable();
    // Held across fork so that a child never inherits it locked.
    pthread_atfork(LockHandlesForFork, UnlockHandlesAfterFork, UnlockHandlesAfterFork);
    return created;
  }();
  return *table;
}

// The predefined keys never enter the table and always carry every key right; any other value must
// have come from Add and not yet been closed.
std::optional<OpenKey> LookUp(HKEY handle) {
  if (handle == HKEY_CURRENT_USER) return OpenKey{kCurrentUserKey, kAllKeyRights};
  if (handle == HKEY_LOCAL_MACHINE) return OpenKey{kLocalMachineKey, kAllKeyRights};
  if (handle == HKEY_CLASSES_ROOT) return OpenKey{kClassesRoot, kAllKeyRights};
  return Handles().Find(handle);
}

// Used by RegCloseKey so that closing a predefined key succeeds without touching the table.
bool IsPredefined(HKEY handle) {
  return handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE ||
         handle == HKEY_CLASSES_ROOT || handle == HKEY_USERS;
}

// The key a handle stands for, in this transaction; ERROR_KEY_DELETED when
// it has been deleted since the handle was opened (here or in another process).
LSTATUS ResolveKey(Transaction& transaction, const OpenKey& open, KeyId* key) {
  *key = open.key == kClassesRoot ? transaction.ClassesKey() : open.key;
  // The existence check runs inside the same transaction as the operation, so a key deleted after
  // the handle was opened is reported as ERROR_KEY_DELETED rather than acted on.
  return transaction.KeyExists(*key) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// A handle's key checked for the rights an operation needs.
LSTATUS Open(HKEY handle, REGSAM needed, OpenKey* open) {
  // A value that is neither predefined nor open gives ERROR_INVALID_HANDLE before any rights
  // check.
  std::optional<OpenKey> found = LookUp(handle);
  if (!found) return ERROR_INVALID_HANDLE;
  // Every needed bit must be present; with needed 0 this check always passes.
  if ((found->rights & needed) != needed) return ERROR_ACCESS_DENIED;
  *open = *found;
  return ERROR_SUCCESS;
}

// A null name is read as the empty name.
std::string_view NameOf(LPCSTR name) {
  return name != nullptr ? name : "";
}

// Copies a value's data out as RegQueryValueExA and RegEnumValueA do.
LSTATUS CopyData(const Value& value, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // The type is written even when the data does not fit.
  if (type != nullptr) *type = value.type;
  DWORD size = static_cast<DWORD>(value.data.size());
  // With no size pointer only the type is reported.
  if (dataSize == nullptr) return ERROR_SUCCESS;
  // A null data pointer is a size query: *dataSize is set to the value's size and the call
  // succeeds. For a 4-byte value and *dataSize of 2, nothing is copied, *dataSize becomes 4 and
  // ERROR_MORE_DATA is returned.
  if (data != nullptr && *dataSize < size) {
    *dataSize = size;
    return ERROR_MORE_DATA;
  }
  if (data != nullptr && size > 0) std::memcpy(data, value.data.data(), size);
  *dataSize = size;
  return ERROR_SUCCESS;
}

// Copies a name into a caller's buffer of *size characters (bytes here, the
// NUL included); on success *size is the length without the NUL.
LSTATUS CopyName(const std::string& name, LPSTR buffer, LPDWORD size) {
  // The name needs one more byte for its NUL: a 5-character name needs *size of at least 6. On
  // failure the buffer and *size are left as they were.
  if (name.size() >= *size) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace vireo::win32::registry

using vireo::win32::registry::CopyData;
using vireo::win32::registry::CopyName;
using vireo::win32::registry::GrantedRights;
using vireo::win32::registry::Handles;
using vireo::win32::registry::IsPredefined;
using vireo::win32::registry::kDelete;
using vireo::win32::registry::KeyId;
using vireo::win32::registry::NameOf;
using vireo::win32::registry::Open;
using vireo::win32::registry::OpenKey;
using vireo::win32::registry::ReadTransaction;
using vireo::win32::registry::ResolveKey;
using vireo::win32::registry::SplitKeyPath;
using vireo::win32::registry::Transaction;
using vireo::win32::registry::Value;
using vireo::win32::registry::WriteTransaction;

// Arguments and the base handle's KEY_CREATE_SUB_KEY right are checked before the store is
// touched. The new handle's rights come only from desired, not from the base handle's, and it is
// added only after the transaction commits, so a failure leaves no open handle.
LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className,
                               DWORD options, REGSAM desired, LPSECURITY_ATTRIBUTES attributes,
                               PHKEY result, LPDWORD disposition) {
  // Checked first; *result is then cleared so each later failure leaves the caller's handle null.
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string_view> names;
  if (!SplitKeyPath(NameOf(subKey), &names)) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  LSTATUS status = Open(key, KEY_CREATE_SUB_KEY, &base);
  if (status != ERROR_SUCCESS) return status;

  KeyId opened = 0;
  bool created = false;
  status = WriteTransaction([&](Transaction& transaction) {
    KeyId start = 0;
    LSTATUS resolved = ResolveKey(transaction, base, &start);
    if (resolved != ERROR_SUCCESS) return resolved;
    // An existing path is opened as it is, so the caller is told REG_OPENED_EXISTING_KEY.
    if (std::optional<KeyId> existing = transaction.FindPath(start, names)) {
      opened = *existing;
      created = false;
      return static_cast<LSTATUS>(ERROR_SUCCESS);
    }
    // CreatePath reports through created whether it made any key.
    opened = transaction.CreatePath(start, names, &created);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (status != ERROR_SUCCESS) return status;
  *result = Handles().Add(OpenKey{opened, GrantedRights(desired)});
  if (disposition != nullptr) {
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  }
  return ERROR_SUCCESS;
}

// The base handle needs no rights of its own; the new handle gets the rights mapped from desired.
LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::string_view> names;
  if (!SplitKeyPath(NameOf(subKey), &names)) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  LSTATUS status = Open(key, 0, &base);
  if (status != ERROR_SUCCESS) return status;

  KeyId opened = 0;
  status = ReadTransaction([&](Transaction& transaction) {
    KeyId start = 0;
    LSTATUS resolved = ResolveKey(transaction, base, &start);
    if (resolved != ERROR_SUCCESS) return resolved;
    std::optional<KeyId> found = transaction.FindPath(start, names);
    // A missing path is ERROR_FILE_NOT_FOUND, and no handle is made.
    if (!found) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    opened = *found;
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (status != ERROR_SUCCESS) return status;
  *result = Handles().Add(OpenKey{opened, GrantedRights(desired)});
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type,
                                LPBYTE data, LPDWORD dataSize) {
  // reserved must be null, and a data buffer is refused without a size to bound it.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey open;
  LSTATUS status = Open(key, KEY_QUERY_VALUE, &open);
  if (status != ERROR_SUCCESS) return status;

  Value value;
  status = ReadTransaction([&](Transaction& transaction) {
    KeyId id = 0;
    LSTATUS resolved = ResolveKey(transaction, open, &id);
    if (resolved != ERROR_SUCCESS) return resolved;
    std::optional<Value> found = transaction.FindValue(id, NameOf(valueName));
    if (!found) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    value = std::move(*found);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (status != ERROR_SUCCESS) return status;
  // The caller's buffers are written only after the read transaction has ended.
  return CopyData(value, type, data, dataSize);
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type,
                              const BYTE* data, DWORD dataSize) {
  // Null data is accepted only with a size of 0, which stores an empty value.
  if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;
  OpenKey open;
  LSTATUS status = Open(key, KEY_SET_VALUE, &open);
  if (status != ERROR_SUCCESS) return status;
  return WriteTransaction([&](Transaction& transaction) {
    KeyId id = 0;
    LSTATUS resolved = ResolveKey(transaction, open, &id);
    if (resolved != ERROR_SUCCESS) return resolved;
    transaction.SetValue(id, NameOf(valueName), type, data, dataSize);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
  OpenKey open;
  LSTATUS status = Open(key, KEY_SET_VALUE, &open);
  if (status != ERROR_SUCCESS) return status;
  return WriteTransaction([&](Transaction& transaction) {
    KeyId id = 0;
    LSTATUS resolved = ResolveKey(transaction, open, &id);
    if (resolved != ERROR_SUCCESS) return resolved;
    // Deleting a value that is not there reports ERROR_FILE_NOT_FOUND.
    return static_cast<LSTATUS>(
        transaction.DeleteValue(id, NameOf(valueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
  });
}

// The key's own rights do not matter for deleting below it, as on Windows.
LSTATUS WINAPI RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  // Unlike RegDeleteTreeA, a null subkey is refused here, not read as empty.
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::string_view> names;
  if (!SplitKeyPath(subKey, &names)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  // Rights 0: any open or predefined handle will do, as the comment above says.
  LSTATUS status = Open(key, 0, &open);
  if (status != ERROR_SUCCESS) return status;
  return WriteTransaction([&](Transaction& transaction) {
    KeyId start = 0;
    LSTATUS resolved = ResolveKey(transaction, open, &start);
    if (resolved != ERROR_SUCCESS) return resolved;
    std::optional<KeyId> target = transaction.FindPath(start, names);
    // The flag passed to SubtreeHasFixedKey is true, the same as RegDeleteTreeA passes when the
    // target key itself is to go.
    if (!target) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    // Like Windows: a key with subkeys, or a hive root, cannot be deleted this way.
    if (transaction.HasSubkeys(*target) || transaction.SubtreeHasFixedKey(*target, true)) {
      return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    }
    transaction.DeleteKey(*target);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

LSTATUS WINAPI RegDeleteTreeA(HKEY key, LPCSTR subKey) {
  std::vector<std::string_view> names;
  if (!SplitKeyPath(NameOf(subKey), &names)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  // DELETE, enumerate and query are all required on the base handle.
  LSTATUS status = Open(key, kDelete | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, &open);
  if (status != ERROR_SUCCESS) return status;
  // Without a subkey name only the key's contents go; the key itself stays.
  bool keepKey = names.empty();
  return WriteTransaction([&](Transaction& transaction) {
    KeyId start = 0;
    LSTATUS resolved = ResolveKey(transaction, open, &start);
    if (resolved != ERROR_SUCCESS) return resolved;
    std::optional<KeyId> target = transaction.FindPath(start, names);
    if (!target) return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    // All or nothing: a tree holding a key that cannot go is left whole.
    if (transaction.SubtreeHasFixedKey(*target, !keepKey)) {
      return static_cast<LSTATUS>(ERROR_ACCESS_DENIED);
    }
    // keepKey clears the target's subkeys and values; otherwise the target goes too.
    if (keepKey) {
      transaction.DeleteContents(*target);
    } else {
      transaction.DeleteKey(*target);
    }
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
}

// Keys are read by position; an index past the last subkey gives ERROR_NO_MORE_ITEMS.
LSTATUS WINAPI RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                             LPSTR className, LPDWORD classNameSize, PFILETIME lastWriteTime) {
  if (name == nullptr || nameSize == nullptr || reserved != nullptr ||
      (className != nullptr && classNameSize == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey open;
  LSTATUS status = Open(key, KEY_ENUMERATE_SUB_KEYS, &open);
  if (status != ERROR_SUCCESS) return status;

  std::string subkey;
  status = ReadTransaction([&](Transaction& transaction) {
    KeyId id = 0;
    LSTATUS resolved = ResolveKey(transaction, open, &id);
    if (resolved != ERROR_SUCCESS) return resolved;
    std::optional<std::string> found = transaction.SubkeyNameAt(id, index);
    if (!found) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    subkey = std::move(*found);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (status != ERROR_SUCCESS) return status;
  // A name buffer that is too small returns ERROR_MORE_DATA before the class name or time are
  // touched.
  status = CopyName(subkey, name, nameSize);
  if (status != ERROR_SUCCESS) return status;
  // Keys have no class names here, and no write times are kept.
  if (className != nullptr && *classNameSize > 0) {
    // Only cleared when the caller gave room for at least the NUL.
    className[0] = '\0';
    *classNameSize = 0;
  }
  // No write times are kept, so the time is always zero.
  if (lastWriteTime != nullptr) *lastWriteTime = FILETIME{};
  return ERROR_SUCCESS;
}

// Values are read by position, as in RegEnumKeyExA.
LSTATUS WINAPI RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize,
                             LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (valueName == nullptr || valueNameSize == nullptr || reserved != nullptr ||
      (data != nullptr && dataSize == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  OpenKey open;
  LSTATUS status = Open(key, KEY_QUERY_VALUE, &open);
  if (status != ERROR_SUCCESS) return status;

  Value value;
  status = ReadTransaction([&](Transaction& transaction) {
    KeyId id = 0;
    LSTATUS resolved = ResolveKey(transaction, open, &id);
    if (resolved != ERROR_SUCCESS) return resolved;
    std::optional<Value> found = transaction.ValueAt(id, index);
    if (!found) return static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS);
    value = std::move(*found);
    return static_cast<LSTATUS>(ERROR_SUCCESS);
  });
  if (status != ERROR_SUCCESS) return status;
  // The name is copied first: if its buffer is too small, no data is copied and *dataSize is left
  // as it was.
  status = CopyName(value.name, valueName, valueNameSize);
  if (status != ERROR_SUCCESS) return status;
  return CopyData(value, type, data, dataSize);
}

// Closing only drops the handle; the key and any other handles to it stay. A second close of the
// same handle gives ERROR_INVALID_HANDLE.
LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
