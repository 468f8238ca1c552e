#include "registry_store.h"

#include <pthread.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform_root.h"

namespace vireo::win32::registry {
namespace {

// An SQLite failure inside a transaction; caught by the transaction runner.
struct StoreFailure {
  int code;
};

bool IsBusy(int code) {
  int primary = code & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// The store's name and schema version; a database of another version is not ours to change.
constexpr char kDatabaseName[] = "registry.sqlite3";
constexpr int kSchemaVersion = 1;

// SQLite waits this long for another process's lock before answering busy;
// the runner then starts the whole transaction again, a few times.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kBusyAttempts = 6;

constexpr const char* kSchema[] = {
    // AUTOINCREMENT: a key's id is never given to a later key, so a handle of
    // a deleted key never reaches a new key of the same name.
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " fixed INTEGER NOT NULL DEFAULT 0)",
    "CREATE UNIQUE INDEX keys_by_parent ON keys(parent, fold)",
    "CREATE TABLE vals("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL)",
    "CREATE UNIQUE INDEX vals_by_key ON vals(key, fold)",
    // Enumeration walks a key's values in order of creation without sorting.
    "CREATE INDEX vals_in_order ON vals(key, id)",
    "INSERT INTO keys(id, parent, name, fold, fixed) VALUES"
    " (1, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 1),"
    " (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 1)",
};

constexpr char kFindChild[] = "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2";
constexpr char kAddChild[] = "INSERT INTO keys(parent, name, fold, fixed) VALUES (?1, ?2, ?3, ?4)";
constexpr char kKeyExists[] = "SELECT 1 FROM keys WHERE id = ?1";
constexpr char kSubkeyAt[] =
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2";
constexpr char kHasSubkeys[] = "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1";
constexpr char kSubtreeHasFixed[] =
    "WITH RECURSIVE tree(id) AS ("
    " SELECT id FROM keys WHERE (id = ?1 AND ?2) OR parent = ?1"
    " UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
    " SELECT 1 FROM keys JOIN tree USING (id) WHERE fixed LIMIT 1";
constexpr char kDeleteKey[] = "DELETE FROM keys WHERE id = ?1";
constexpr char kDeleteSubkeys[] = "DELETE FROM keys WHERE parent = ?1";
constexpr char kDeleteValues[] = "DELETE FROM vals WHERE key = ?1";
constexpr char kFindValue[] = "SELECT name, type, data FROM vals WHERE key = ?1 AND fold = ?2";
constexpr char kValueAt[] =
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2";
constexpr char kSetValue[] =
    "INSERT INTO vals(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr char kDeleteValue[] = "DELETE FROM vals WHERE key = ?1 AND fold = ?2";

// Names compare as Windows compares them, without regard to case; only ASCII
// letters are folded, so the stored form never depends on a locale.
std::string FoldName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

}  // namespace

// The process's one connection, with its prepared statements. Everything in
// it runs under the store's lock.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { Release(); }

  // Opens the database when this process has no connection yet; a connection
  // inherited through fork belongs to the parent and is left alone.
  void Ensure() {
    if (db_ != nullptr && owner_ == getpid()) return;
    Release();
    Open();
  }

  // Lets go of the connection: closes this process's own, abandons an inherited one.
  void Release() {
    if (db_ == nullptr) return;
    if (owner_ == getpid()) {
      Close();
    } else {
      Abandon();
    }
  }

  void Close() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  void Execute(const char* sql) {
    int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) throw StoreFailure{code};
  }

  // Ends a transaction the runner could not finish; harmless when none is open.
  void RollBackQuietly() {
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }

  sqlite3_stmt* Prepared(const char* sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) throw StoreFailure{code};
    statements_.emplace(sql, statement);
    return statement;
  }

  KeyId ClassesKey() const { return classesKey_; }
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }

 private:
  void Open() {
    // The root folder comes into being with the database.
    std::error_code ignored;
    std::filesystem::create_directories(PlatformRootDirectory(), ignored);
    std::string path = PlatformRootDirectory() + "/" + kDatabaseName;
    int code =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    owner_ = getpid();
    if (code != SQLITE_OK) {
      Close();
      throw StoreFailure{code};
    }
    try {
      sqlite3_busy_timeout(db_, kBusyTimeoutMs);
      // WAL: readers never block a writer of another process, nor it them.
      // NORMAL keeps every commit atomic; only a power cut may lose the last ones.
      Execute("PRAGMA journal_mode = WAL");
      Execute("PRAGMA synchronous = NORMAL");
      Execute("PRAGMA foreign_keys = ON");
      PrepareSchema();
    } catch (...) {
      Close();
      throw;
    }
  }

  // Creates and seeds the tables when the database is new. Several processes
  // may open a new database at once; the immediate transaction lets exactly
  // one of them do it.
  void PrepareSchema() {
    classesKey_ = 0;
    Execute("BEGIN IMMEDIATE");
    try {
      int version = 0;
      {
        sqlite3_stmt* statement = Prepared("PRAGMA user_version");
        if (sqlite3_step(statement) == SQLITE_ROW) version = sqlite3_column_int(statement, 0);
        sqlite3_reset(statement);
      }
      Transaction transaction(*this);
      if (version == 0) {
        for (const char* sql : kSchema) Execute(sql);
        bool created = false;
        classesKey_ = transaction.CreatePath(kCurrentUserKey, {"Software", "Classes"}, &created,
                                             /*fixed=*/true);
        SeedNewRegistry(transaction);
        Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
      } else if (version == kSchemaVersion) {
        classesKey_ = transaction.FindPath(kCurrentUserKey, {"Software", "Classes"}).value_or(0);
      }
      if (classesKey_ == 0) throw StoreFailure{SQLITE_CORRUPT};
      Execute("COMMIT");
    } catch (...) {
      RollBackQuietly();
      throw;
    }
  }

  // Keeps the parent's connection out of reach without closing it: closing
  // would act on the parent's database locks and log. It stays referenced so
  // leak checkers do not count it.
  void Abandon() {
    static auto* abandoned = new std::vector<std::pair<sqlite3*, decltype(statements_)>>();
    abandoned->emplace_back(db_, std::move(statements_));
    statements_.clear();
    db_ = nullptr;
  }

  sqlite3* db_ = nullptr;
  pid_t owner_ = 0;
  KeyId classesKey_ = 0;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

namespace {

// A cached statement in use: bound on construction, reset when done.
class Query {
 public:
  Query(Connection& connection, const char* sql) : statement_(connection.Prepared(sql)) {}
  ~Query() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Bind(int index, std::int64_t value) {
    Check(sqlite3_bind_int64(statement_, index, value));
    return *this;
  }
  Query& Bind(int index, std::string_view text) {
    // A non-null pointer even for "", which SQLite would otherwise store as NULL.
    Check(sqlite3_bind_text(statement_, index, text.empty() ? "" : text.data(),
                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Query& BindBlob(int index, const BYTE* data, DWORD size) {
    static const BYTE kEmpty = 0;
    Check(
        sqlite3_bind_blob64(statement_, index, size == 0 ? &kEmpty : data, size, SQLITE_TRANSIENT));
    return *this;
  }

  // True while there is a row to read.
  bool Step() {
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    throw StoreFailure{code};
  }
  void Run() {
    while (Step()) {
    }
  }

  std::int64_t Integer(int column) { return sqlite3_column_int64(statement_, column); }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
  }
  std::vector<BYTE> Blob(int column) {
    const void* data = sqlite3_column_blob(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0) return {};
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
  }

 private:
  void Check(int code) {
    if (code != SQLITE_OK) throw StoreFailure{code};
  }

  sqlite3_stmt* statement_;
};

Value ReadValueRow(Query& query) {
  Value value;
  value.name = query.Text(0);
  value.type = static_cast<DWORD>(query.Integer(1));
  value.data = query.Blob(2);
  return value;
}

// The process's store: its connection and the lock every use of it takes.
struct Store {
  std::mutex mutex;
  Connection connection;
};

Store& TheStore();

// A fork while another thread is inside the store would leave the child with
// the lock held forever; and an SQLite connection open across fork leaves
// the child's SQLite believing it holds the parent's file locks. So the lock
// is held across fork, and the connection closed first (both sides reopen it).
void PrepareFork() {
  Store& store = TheStore();
  store.mutex.lock();
  store.connection.Release();
}
void FinishFork() {
  TheStore().mutex.unlock();
}

// Closing at exit folds the write-ahead log back into the database file, so
// the registry is one file again when no program runs.
void CloseAtExit() {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  store.connection.Release();
}

Store& TheStore() {
  // Never destroyed: other libraries' destructors may still use the registry
  // at process exit (and simply reopen it).
  static Store* store = [] {
    auto* created = new Store();
    pthread_atfork(PrepareFork, FinishFork, FinishFork);
    std::atexit(CloseAtExit);
    return created;
  }();
  return *store;
}

LSTATUS RunTransaction(const char* begin, bool write, const TransactionBody& body) {
  Store& store = TheStore();
  std::lock_guard<std::mutex> lock(store.mutex);
  Connection& connection = store.connection;
  for (int attempt = 1;; ++attempt) {
    try {
      connection.Ensure();
      connection.Execute(begin);
      Transaction transaction(connection);
      LSTATUS status = body(transaction);
      if (write && status == ERROR_SUCCESS) {
        connection.Execute("COMMIT");
      } else {
        connection.Execute("ROLLBACK");
      }
      return status;
    } catch (const StoreFailure& failure) {
      connection.RollBackQuietly();
      if (IsBusy(failure.code) && attempt < kBusyAttempts) continue;
      return (failure.code & 0xff) == SQLITE_NOMEM ? ERROR_OUTOFMEMORY : kErrorRegistryIoFailed;
    } catch (const std::bad_alloc&) {
      connection.RollBackQuietly();
      return ERROR_OUTOFMEMORY;
    }
  }
}

}  // namespace

bool SplitKeyPath(std::string_view path, std::vector<std::string_view>* names) {
  names->clear();
  if (path.empty()) return true;
  for (;;) {
    std::size_t end = path.find('\\');
    std::string_view name = path.substr(0, end);
    if (name.empty() || name.size() > kMaxKeyNameLength) return false;
    names->push_back(name);
    if (end == std::string_view::npos) return true;
    path.remove_prefix(end + 1);
  }
}

bool Transaction::KeyExists(KeyId key) {
  return Query(connection_, kKeyExists).Bind(1, key).Step();
}

KeyId Transaction::ClassesKey() {
  return connection_.ClassesKey();
}

std::optional<KeyId> Transaction::FindPath(KeyId base, const std::vector<std::string_view>& names) {
  KeyId key = base;
  for (std::string_view name : names) {
    Query query(connection_, kFindChild);
    if (!query.Bind(1, key).Bind(2, FoldName(name)).Step()) return std::nullopt;
    key = query.Integer(0);
  }
  return key;
}

KeyId Transaction::CreatePath(KeyId base, const std::vector<std::string_view>& names, bool* created,
                              bool fixed) {
  *created = false;
  KeyId key = base;
  for (std::string_view name : names) {
    std::string folded = FoldName(name);
    {
      Query query(connection_, kFindChild);
      if (query.Bind(1, key).Bind(2, folded).Step()) {
        key = query.Integer(0);
        *created = false;
        continue;
      }
    }
    Query(connection_, kAddChild)
        .Bind(1, key)
        .Bind(2, name)
        .Bind(3, folded)
        .Bind(4, std::int64_t{fixed ? 1 : 0})
        .Run();
    key = connection_.LastInsertId();
    *created = true;
  }
  return key;
}

std::optional<std::string> Transaction::SubkeyNameAt(KeyId key, DWORD index) {
  Query query(connection_, kSubkeyAt);
  if (!query.Bind(1, key).Bind(2, static_cast<std::int64_t>(index)).Step()) return std::nullopt;
  return query.Text(0);
}

bool Transaction::HasSubkeys(KeyId key) {
  return Query(connection_, kHasSubkeys).Bind(1, key).Step();
}

bool Transaction::SubtreeHasFixedKey(KeyId key, bool includeSelf) {
  return Query(connection_, kSubtreeHasFixed)
      .Bind(1, key)
      .Bind(2, std::int64_t{includeSelf ? 1 : 0})
      .Step();
}

void Transaction::DeleteKey(KeyId key) {
  Query(connection_, kDeleteKey).Bind(1, key).Run();
}

void Transaction::DeleteContents(KeyId key) {
  Query(connection_, kDeleteSubkeys).Bind(1, key).Run();
  Query(connection_, kDeleteValues).Bind(1, key).Run();
}

std::optional<Value> Transaction::FindValue(KeyId key, std::string_view name) {
  Query query(connection_, kFindValue);
  if (!query.Bind(1, key).Bind(2, FoldName(name)).Step()) return std::nullopt;
  return ReadValueRow(query);
}

std::optional<Value> Transaction::ValueAt(KeyId key, DWORD index) {
  Query query(connection_, kValueAt);
  if (!query.Bind(1, key).Bind(2, static_cast<std::int64_t>(index)).Step()) return std::nullopt;
  return ReadValueRow(query);
}

void Transaction::SetValue(KeyId key, std::string_view name, DWORD type, const BYTE* data,
                           DWORD size) {
  Query(connection_, kSetValue)
      .Bind(1, key)
      .Bind(2, name)
      .Bind(3, FoldName(name))
      .Bind(4, static_cast<std::int64_t>(type))
      .BindBlob(5, data, size)
      .Run();
}

bool Transaction::DeleteValue(KeyId key, std::string_view name) {
  Query(connection_, kDeleteValue).Bind(1, key).Bind(2, FoldName(name)).Run();
  return connection_.Changes() > 0;
}

LSTATUS ReadTransaction(const TransactionBody& body) {
  return RunTransaction("BEGIN", /*write=*/false, body);
}

LSTATUS WriteTransaction(const TransactionBody& body) {
  return RunTransaction("BEGIN IMMEDIATE", /*write=*/true, body);
}

}  // namespace vireo::win32::registry
