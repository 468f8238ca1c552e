// The registry functions as the system's code uses them: keys opened and
// created by path, typed values with exact sizes, enumeration, deletion,
// handles of deleted keys and bad handles, from several threads at once.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vireo/testing/platform_testing.h"

namespace {

// Closes the key when the test is done with it.
class Key {
 public:
  Key() = default;
  ~Key() { Reset(); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  HKEY* Receive() {
    Reset();
    return &key_;
  }
  HKEY Get() const { return key_; }
  void Reset() {
    if (key_ != nullptr) {
      EXPECT_EQ(RegCloseKey(key_), ERROR_SUCCESS);
    }
    key_ = nullptr;
  }

 private:
  HKEY key_ = nullptr;
};

// Opens the key at path below parent, creating every missing key on the way, always with full
// rights and a non-volatile key. Pass disposition only when the caller wants to know whether the
// key was new.
LSTATUS Create(HKEY parent, const char* path, Key* key, DWORD* disposition = nullptr) {
  return RegCreateKeyExA(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         key->Receive(), disposition);
}

// Opens an existing key only; the access defaults to full rights, and tests of handle rights pass
// narrower masks.
LSTATUS OpenKey(HKEY parent, const char* path, Key* key, REGSAM access = KEY_ALL_ACCESS) {
  return RegOpenKeyExA(parent, path, 0, access, key->Receive());
}

// Stores exactly the 4 bytes of the DWORD's memory, so a read gets back a REG_DWORD of size 4.
LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// The stored size counts the terminating NUL, so "two" is stored as 4 bytes and a text of 11
// characters as 12.
LSTATUS SetString(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// Reads a DWORD the way the settings store does: into a 4-byte buffer.
LSTATUS GetDword(HKEY key, const char* name, DWORD* value) {
  // size is in/out: it bounds the 4-byte buffer on entry and holds the stored size on return.
  DWORD type = 0, size = 4;
  LSTATUS status =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  // A successful read of another type or size is turned into an error. For example, a 2-byte
  // REG_BINARY fits the buffer, but its type is wrong, so the caller gets ERROR_INVALID_FUNCTION
  // and not a half-filled value.
  if (status == ERROR_SUCCESS && (type != REG_DWORD || size != 4)) return ERROR_INVALID_FUNCTION;
  return status;
}

// Walks the subkeys by rising index until the registry answers ERROR_NO_MORE_ITEMS, and returns
// their names in the order given.
std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  // 256 bytes hold a name of the longest accepted length, 255 characters, plus its NUL.
  char name[256];
  for (DWORD index = 0;; ++index) {
    // Reset on every pass because the call overwrites size with the length of the name it
    // returned.
    DWORD size = sizeof name;
    LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(status, ERROR_SUCCESS);
    // Ends the walk at the first unexpected error and returns the names gathered so far, so one
    // failure is reported once.
    if (status != ERROR_SUCCESS) break;
    // The returned size must count the characters without the NUL.
    EXPECT_EQ(size, std::strlen(name));
    names.emplace_back(name, size);
  }
  return names;
}

// Same walk as SubkeyNames but over value names. An empty name, the default value, comes back as
// an empty string.
std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  char name[512];
  for (DWORD index = 0;; ++index) {
    DWORD size = sizeof name;
    LSTATUS status = RegEnumValueA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(status, ERROR_SUCCESS);
    if (status != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

// Each test works below its own key, so tests never see each other's keys.
class RegistryTest : public ::testing::Test {
 protected:
  // Each test, and each parameter of a parameterized test since its name carries the parameter
  // label, gets the key Software\Registry Tests\<test name> under HKEY_CURRENT_USER.
  void SetUp() override {
    base_ = std::string("Software\\Registry Tests\\") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A failed assertion here stops the test before its body runs with a null root_.
    ASSERT_EQ(Create(HKEY_CURRENT_USER, base_.c_str(), &root_), ERROR_SUCCESS);
  }

  // Builds a path from the hive root to a key below this test's key, for calls that do not go
  // through root_.
  std::string Path(const std::string& below) const { return base_ + "\\" + below; }

  std::string base_;
  Key root_;
};

TEST_F(RegistryTest, CreateMakesMissingKeysOnTheWayAndReportsWhetherTheKeyWasNew) {
  Key key;
  DWORD disposition = 0;
  // The first path component ends in a space. The key is created together with the two keys above
  // it, so the disposition reports it as new.
  ASSERT_EQ(Create(root_.Get(), "Arvenza \\Vireo\\dshow", &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // Creating the same path again opens it. Receive closes the first handle before the second is
  // stored.
  ASSERT_EQ(Create(root_.Get(), "Arvenza \\Vireo\\dshow", &key, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  Key middle;
  EXPECT_EQ(OpenKey(root_.Get(), "Arvenza \\Vireo", &middle), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(middle.Get()), std::vector<std::string>{"dshow"});
  // The same path from the hive root, and the key itself through an empty or null subkey.
  Key full, same, alsoSame;
  EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, Path("Arvenza \\Vireo\\dshow").c_str(), &full),
            ERROR_SUCCESS);
  // An empty and a null subkey both open the key the handle already names.
  EXPECT_EQ(OpenKey(full.Get(), "", &same), ERROR_SUCCESS);
  EXPECT_EQ(OpenKey(full.Get(), nullptr, &alsoSame), ERROR_SUCCESS);
  // The value is written through one handle and read through another to show that all of them
  // reach the same key.
  ASSERT_EQ(SetDword(alsoSame.Get(), "ParaTeam", 2), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(GetDword(key.Get(), "ParaTeam", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
}

TEST_F(RegistryTest, OpenOfMissingKeyFailsWithoutCreatingIt) {
  Key key;
  // Preset to a non-null value so the test can see that a failed open writes null to the result.
  HKEY untouched = reinterpret_cast<HKEY>(0x1);
  EXPECT_EQ(RegOpenKeyExA(root_.Get(), "Missing\\Deeper", 0, KEY_READ, &untouched),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(untouched, nullptr);
  EXPECT_EQ(OpenKey(root_.Get(), "Missing", &key), ERROR_FILE_NOT_FOUND);
  // The failed open of Missing\Deeper must not have left a Missing key behind.
  EXPECT_TRUE(SubkeyNames(root_.Get()).empty());
}

TEST_F(RegistryTest, NamesMatchWithoutCaseButKeepTheirSpellingAndTrailingSpace) {
  Key created;
  ASSERT_EQ(Create(root_.Get(), "Arvenza \\Vireo\\dshow", &created), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(created.Get(), "AnalogGain", 40), ERROR_SUCCESS);

  Key upper;
  DWORD disposition = 0;
  // Paths differing only in case reach the existing key, so the disposition says opened, not
  // created.
  ASSERT_EQ(Create(root_.Get(), "ARVENZA \\vireo\\DSHOW", &upper, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  DWORD value = 0;
  EXPECT_EQ(GetDword(upper.Get(), "analoggain", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 40u);
  // Writing under another case replaces the existing value instead of adding a second one.
  ASSERT_EQ(SetDword(upper.Get(), "ANALOGGAIN", 41), ERROR_SUCCESS);

  // The names stay as first written: "Arvenza " with its space, "AnalogGain".
  EXPECT_EQ(SubkeyNames(root_.Get()), std::vector<std::string>{"Arvenza "});
  Key middle;
  ASSERT_EQ(OpenKey(root_.Get(), "arvenza \\VIREO", &middle), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(middle.Get()), std::vector<std::string>{"dshow"});
  EXPECT_EQ(ValueNames(created.Get()), std::vector<std::string>{"AnalogGain"});
  EXPECT_EQ(GetDword(created.Get(), "AnalogGain", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 41u);

  // Without its space the company word is another key.
  Key other;
  // Dropping the space, or doubling it, names a different key, which does not exist.
  EXPECT_EQ(OpenKey(root_.Get(), "Arvenza\\Vireo\\dshow", &other), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(OpenKey(root_.Get(), "Arvenza  \\Vireo", &other), ERROR_FILE_NOT_FOUND);
}

// One stored value per test case. label becomes the test's name suffix, and data is written byte
// for byte with its exact size.
struct TypedValue {
  const char* label;
  DWORD type;
  std::vector<BYTE> data;
};

class RegistryValueTest : public RegistryTest, public ::testing::WithParamInterface<TypedValue> {};

// What the settings store sees when it reads any stored value into its 4-byte buffer.
TEST_P(RegistryValueTest, ValueKeepsTypeAndExactSizeAndShortBufferAsksForMore) {
  const TypedValue& stored = GetParam();
  // The size given to the registry is the vector's size, so an empty vector stores a value of zero
  // bytes.
  ASSERT_EQ(RegSetValueExA(root_.Get(), "Value", 0, stored.type, stored.data.data(),
                           static_cast<DWORD>(stored.data.size())),
            ERROR_SUCCESS);
  const DWORD size = static_cast<DWORD>(stored.data.size());

  DWORD type = 0, reported = 0;
  // A null data pointer asks only for the type and the stored size.
  ASSERT_EQ(RegQueryValueExA(root_.Get(), "Value", nullptr, &type, nullptr, &reported),
            ERROR_SUCCESS);
  EXPECT_EQ(type, stored.type);
  EXPECT_EQ(reported, size);

  // Filled with 0xEE so any byte the call writes can be told apart from what was there.
  BYTE four[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  DWORD fourSize = sizeof four;
  type = 0;
  LSTATUS status = RegQueryValueExA(root_.Get(), "Value", nullptr, &type, four, &fourSize);
  EXPECT_EQ(type, stored.type);
  // The stored size is reported even when the buffer was too small.
  EXPECT_EQ(fourSize, size);
  // A value is read only when it fits. Qword (8 bytes) answers ERROR_MORE_DATA, while ShortBinary
  // (2 bytes) succeeds and fills just its first 2 bytes.
  if (size > 4) {
    EXPECT_EQ(status, ERROR_MORE_DATA);
  } else {
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(std::vector<BYTE>(four, four + size), stored.data);
  }

  // Three spare bytes beyond the value let the test catch a write past it. exact[size] is the
  // first spare byte.
  std::vector<BYTE> exact(size + 3, 0xEE);
  DWORD exactSize = static_cast<DWORD>(exact.size());
  ASSERT_EQ(RegQueryValueExA(root_.Get(), "Value", nullptr, &type, exact.data(), &exactSize),
            ERROR_SUCCESS);
  EXPECT_EQ(exactSize, size);
  EXPECT_EQ(std::vector<BYTE>(exact.begin(), exact.begin() + size), stored.data);
  EXPECT_EQ(exact[size], 0xEE) << "wrote past the value";
}

// DwordOfEightBytes stores 8 bytes under REG_DWORD, so the type alone does not bound the size a
// reader must expect. Empty stores zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Types, RegistryValueTest,
    ::testing::Values(TypedValue{"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
                      TypedValue{"String", REG_SZ, {'A', 'r', 'v', 0}},
                      TypedValue{"StringWithoutNul", REG_SZ, {'A', 'r', 'v', 'e', 'n'}},
                      TypedValue{"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
                      TypedValue{"EightBytesBinary", REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}},
                      TypedValue{"ShortBinary", REG_BINARY, {9, 8}},
                      TypedValue{"Empty", REG_BINARY, {}},
                      TypedValue{"DwordOfEightBytes", REG_DWORD, {1, 0, 0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<TypedValue>& info) { return info.param.label; });

TEST_F(RegistryTest, QueryAnswersMissingValuesAndTreatsNullAndEmptyNameAsTheDefault) {
  DWORD type = 0, size = 4;
  BYTE data[4];
  EXPECT_EQ(RegQueryValueExA(root_.Get(), "Absent", nullptr, &type, data, &size),
            ERROR_FILE_NOT_FOUND);
  // A null name means the default value, which this fresh key does not have yet.
  EXPECT_EQ(RegQueryValueExA(root_.Get(), nullptr, nullptr, &type, data, &size),
            ERROR_FILE_NOT_FOUND);

  // Written through a null name and read back through "", so both names reach the same default
  // value. "C:\Vireo.ax" is 11 characters plus its NUL, giving 12 bytes.
  ASSERT_EQ(SetString(root_.Get(), nullptr, "C:\\Vireo.ax"), ERROR_SUCCESS);
  char text[32] = {};
  size = sizeof text;
  ASSERT_EQ(RegQueryValueExA(root_.Get(), "", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 12u);
  EXPECT_STREQ(text, "C:\\Vireo.ax");
  // Presence only, no type or size asked.
  EXPECT_EQ(RegQueryValueExA(root_.Get(), nullptr, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The default value shows up in enumeration under an empty name.
  EXPECT_EQ(ValueNames(root_.Get()), std::vector<std::string>{""});

  // Data without a size to bound it, and a reserved pointer, are refused.
  EXPECT_EQ(RegQueryValueExA(root_.Get(), "", nullptr, &type, data, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  // A non-null reserved pointer is refused even though it points to zero.
  EXPECT_EQ(RegQueryValueExA(root_.Get(), "", &reserved, &type, nullptr, &size),
            ERROR_INVALID_PARAMETER);
  // Null data with a nonzero size is refused with ERROR_NOACCESS, and nothing is stored.
  EXPECT_EQ(RegSetValueExA(root_.Get(), "Bad", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
}

TEST_F(RegistryTest, ReplacingAValueKeepsItsNameAndPlaceInTheEnumeration) {
  // Values enumerate in the order they were first written.
  for (const char* name : {"eVireoSize", "bAutoWB", "r"}) {
    ASSERT_EQ(SetDword(root_.Get(), name, 1), ERROR_SUCCESS);
  }
  // Replaced under another case and with another type. The name keeps its first spelling and its
  // place, and the size becomes 4 for "two" plus its NUL.
  ASSERT_EQ(SetString(root_.Get(), "EVIREOSIZE", "two"), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(root_.Get()), (std::vector<std::string>{"eVireoSize", "bAutoWB", "r"}));
  DWORD type = 0, size = 0;
  ASSERT_EQ(RegQueryValueExA(root_.Get(), "eVireoSize", nullptr, &type, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 4u);

  // Deletion matches names without regard to case. A second delete finds nothing.
  ASSERT_EQ(RegDeleteValueA(root_.Get(), "BAUTOWB"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(root_.Get(), "bAutoWB"), ERROR_FILE_NOT_FOUND);
  // A new value goes to the end, after the remaining ones, not into the freed place.
  ASSERT_EQ(SetDword(root_.Get(), "g", 1), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(root_.Get()), (std::vector<std::string>{"eVireoSize", "r", "g"}));
}

TEST_F(RegistryTest, EnumerationAsksForMoreWhenANameOrTheDataDoesNotFit) {
  Key sub;
  ASSERT_EQ(Create(root_.Get(), "dshowB", &sub), ERROR_SUCCESS);
  ASSERT_EQ(SetString(root_.Get(), "Name", "12345678"), ERROR_SUCCESS);

  char name[16];
  DWORD size = 6;  // "dshowB" needs 7 with its NUL
  EXPECT_EQ(RegEnumKeyExA(root_.Get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  size = 7;
  // The key has no class, so the class buffer comes back as an empty string. written starts
  // non-zero only so that a filled-in time would differ.
  char className[4] = "xx";
  DWORD classSize = sizeof className;
  FILETIME written{1, 1};
  ASSERT_EQ(RegEnumKeyExA(root_.Get(), 0, name, &size, nullptr, className, &classSize, &written),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "dshowB");
  // On success the size counts the name without its NUL.
  EXPECT_EQ(size, 6u);
  EXPECT_STREQ(className, "");
  size = sizeof name;
  // The root has one subkey, so index 1 is past the end.
  EXPECT_EQ(RegEnumKeyExA(root_.Get(), 1, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);

  size = 4;  // "Name" needs 5
  EXPECT_EQ(RegEnumValueA(root_.Get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  BYTE data[4];
  DWORD type = 0, dataSize = sizeof data;
  size = sizeof name;
  // The name now fits but the 9 bytes of "12345678" do not fit 4. The call still reports the type
  // and the needed data size.
  EXPECT_EQ(RegEnumValueA(root_.Get(), 0, name, &size, nullptr, &type, data, &dataSize),
            ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 9u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  BYTE enough[9];
  dataSize = sizeof enough;
  size = sizeof name;
  ASSERT_EQ(RegEnumValueA(root_.Get(), 0, name, &size, nullptr, &type, enough, &dataSize),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Name");
  // As for keys, the returned name size leaves out the NUL.
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(enough), "12345678");
  size = sizeof name;
  EXPECT_EQ(RegEnumValueA(root_.Get(), 1, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, SubkeysEnumerateInNameOrderWhateverTheOrderOfCreation) {
  for (const char* name : {"dshowD", "dshow", "DSHOWB", "dshowC"}) {
    Key key;
    ASSERT_EQ(Create(root_.Get(), name, &key), ERROR_SUCCESS);
  }
  // Subkeys come back in name order compared without case, whatever their creation order and
  // spelling: "DSHOWB" sorts between "dshow" and "dshowC".
  EXPECT_EQ(SubkeyNames(root_.Get()),
            (std::vector<std::string>{"dshow", "DSHOWB", "dshowC", "dshowD"}));
}

TEST_F(RegistryTest, DeleteKeyRefusesAKeyWithSubkeysAndDeleteTreeTakesEverything) {
  Key leaf;
  ASSERT_EQ(Create(root_.Get(), "CLSID\\{A}\\InprocServer32", &leaf), ERROR_SUCCESS);
  ASSERT_EQ(SetString(leaf.Get(), nullptr, "/bin/Vireo.ax"), ERROR_SUCCESS);
  // Closes the leaf's handle before the deletes below.
  leaf.Reset();

  // RegDeleteKeyA refuses a key that still has subkeys. The leaf can be deleted under any case,
  // after which its parent can go.
  EXPECT_EQ(RegDeleteKeyA(root_.Get(), "CLSID\\{A}"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(root_.Get(), "clsid\\{a}\\inprocserver32"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(root_.Get(), "CLSID\\{A}\\InprocServer32"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(root_.Get(), "CLSID\\{A}"), ERROR_SUCCESS);

  ASSERT_EQ(Create(root_.Get(), "CLSID\\{B}\\Instance\\{C}", &leaf), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(leaf.Get(), "Merit", 1), ERROR_SUCCESS);
  leaf.Reset();
  Key other;
  ASSERT_EQ(Create(root_.Get(), "CLSID\\{D}", &other), ERROR_SUCCESS);
  // The whole {B} tree, with its values and nested keys, goes, while its sibling {D} stays.
  EXPECT_EQ(RegDeleteTreeA(root_.Get(), "CLSID\\{B}"), ERROR_SUCCESS);
  Key clsid;
  ASSERT_EQ(OpenKey(root_.Get(), "CLSID", &clsid), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(clsid.Get()), std::vector<std::string>{"{D}"});
  EXPECT_EQ(RegDeleteTreeA(root_.Get(), "CLSID\\{B}"), ERROR_FILE_NOT_FOUND);

  // Without a subkey name the tree goes but the key stays.
  ASSERT_EQ(SetDword(clsid.Get(), "Value", 1), ERROR_SUCCESS);
  // A null subkey empties the key the handle names, removing its subkeys and its values, and
  // leaves the key and the handle in use.
  EXPECT_EQ(RegDeleteTreeA(clsid.Get(), nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(SubkeyNames(clsid.Get()).empty());
  EXPECT_TRUE(ValueNames(clsid.Get()).empty());
  EXPECT_EQ(SetDword(clsid.Get(), "StillUsable", 1), ERROR_SUCCESS);
  // RegDeleteKeyA, unlike RegDeleteTreeA, refuses a null subkey.
  EXPECT_EQ(RegDeleteKeyA(root_.Get(), nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, HandleOfADeletedKeyAnswersKeyDeletedEvenAfterTheNameIsReused) {
  Key doomed;
  ASSERT_EQ(Create(root_.Get(), "dshow", &doomed), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(doomed.Get(), "Gamma", 5), ERROR_SUCCESS);
  // The tree is deleted while doomed still holds a handle to it, and the same name is then used
  // for a new key.
  ASSERT_EQ(RegDeleteTreeA(root_.Get(), "dshow"), ERROR_SUCCESS);
  Key reborn;
  ASSERT_EQ(Create(root_.Get(), "dshow", &reborn), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(reborn.Get(), "Gamma", 7), ERROR_SUCCESS);

  // Copied out so doomed still owns and closes the handle at the end of the test.
  HKEY stale = doomed.Get();
  DWORD value = 0;
  EXPECT_EQ(GetDword(stale, "Gamma", &value), ERROR_KEY_DELETED);
  EXPECT_EQ(SetDword(stale, "Gamma", 9), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteValueA(stale, "Gamma"), ERROR_KEY_DELETED);
  char name[64];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumValueA(stale, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(stale, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  Key child;
  // Creating or opening below a deleted key fails too. Receive leaves child without a handle when
  // the call fails.
  EXPECT_EQ(Create(stale, "Child", &child), ERROR_KEY_DELETED);
  EXPECT_EQ(OpenKey(stale, "", &child), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteTreeA(stale, nullptr), ERROR_KEY_DELETED);

  // The new key under the reused name kept its own value, untouched by the calls through the stale
  // handle.
  EXPECT_EQ(GetDword(reborn.Get(), "Gamma", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  // Closing it is still fine (the Key closes it and checks).
}

TEST_F(RegistryTest, BadHandlesAreRefusedWithoutHarm) {
  // Created with options 0, and closed right away so its handle value can be reused as a closed
  // handle.
  HKEY closedHandle = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root_.Get(), "Closed", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &closedHandle, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closedHandle), ERROR_SUCCESS);

  int local = 0;
  // Null, a closed handle, the address of a local, INVALID_HANDLE_VALUE, HKEY_USERS and a raw
  // integer cast to HKEY. Each of them must be refused by every call below.
  const HKEY bad[] = {nullptr,
                      closedHandle,
                      reinterpret_cast<HKEY>(&local),
                      reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE),
                      HKEY_USERS,
                      reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u))};
  for (HKEY handle : bad) {
    // Puts the handle's value in any failure message from this pass of the loop.
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(handle));
    // Non-null sentinel so the test sees a refused open write null to the result.
    HKEY result = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExA(handle, "Software", 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(
        RegCreateKeyExA(handle, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &result, nullptr),
        ERROR_INVALID_HANDLE);
    DWORD value = 1, size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExA(handle, "V", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(handle, "V", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueA(handle, "V"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteKeyA(handle, "X"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteTreeA(handle, "X"), ERROR_INVALID_HANDLE);
    char name[16];
    size = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(handle, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    size = sizeof name;
    EXPECT_EQ(RegEnumValueA(handle, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
  }
  // A second close of a handle, or a close of something never returned as a handle, is refused.
  // Closing a predefined key succeeds.
  EXPECT_EQ(RegCloseKey(closedHandle), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&local)), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // The predefined keys still work after being "closed".
  Key again;
  // Opening under HKEY_CURRENT_USER after the "close" shows the predefined key is unchanged.
  EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, base_.c_str(), &again), ERROR_SUCCESS);
}

TEST_F(RegistryTest, KeyPathsWithEmptyOrOverlongNamesAreRefused) {
  const std::string longest(255, 'k');
  const std::string tooLong(256, 'k');
  // A leading, doubled or trailing separator makes an empty name, and a name of 256 characters is
  // one over the limit. Create and open refuse each with ERROR_INVALID_PARAMETER.
  const char* refused[] = {"\\Leading", "Doubled\\\\Separator", "Trailing\\", tooLong.c_str()};
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    Key key;
    EXPECT_EQ(Create(root_.Get(), path, &key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(OpenKey(root_.Get(), path, &key), ERROR_INVALID_PARAMETER);
  }
  // None of the refused paths left a key behind.
  EXPECT_TRUE(SubkeyNames(root_.Get()).empty());
  Key key;
  // 255 characters is the longest name accepted, and it enumerates back unchanged.
  EXPECT_EQ(Create(root_.Get(), longest.c_str(), &key), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(root_.Get()), std::vector<std::string>{longest});
}

TEST_F(RegistryTest, ClassesRootIsTheCurrentUsersSoftwareClasses) {
  Key server;
  // A key made under HKEY_CLASSES_ROOT is read back below HKEY_CURRENT_USER\Software\Classes.
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, "CLSID\\{Registry Test}\\InprocServer32", &server),
            ERROR_SUCCESS);
  ASSERT_EQ(SetString(server.Get(), nullptr, "/opt/vireo/Vireo.ax"), ERROR_SUCCESS);

  Key seen;
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{Registry Test}\\InprocServer32",
                    &seen, KEY_READ),
            ERROR_SUCCESS);
  char path[64] = {};
  DWORD size = sizeof path;
  ASSERT_EQ(
      RegQueryValueExA(seen.Get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size),
      ERROR_SUCCESS);
  EXPECT_STREQ(path, "/opt/vireo/Vireo.ax");

  ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{Registry Test}"),
            ERROR_SUCCESS);
  // Deleting below HKEY_CURRENT_USER also removes the key as seen from HKEY_CLASSES_ROOT.
  EXPECT_EQ(OpenKey(HKEY_CLASSES_ROOT, "CLSID\\{Registry Test}", &seen), ERROR_FILE_NOT_FOUND);

  // The classes root itself is part of the hive: it cannot be deleted, nor can a
  // tree holding it, and nothing of such a tree goes.
  Key marker;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Registry Marker", &marker), ERROR_SUCCESS);
  // Every delete that would take the classes root is refused with ERROR_ACCESS_DENIED. The marker
  // key and CLSID, both checked below, show that nothing of those trees was removed.
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Classes"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, ""), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, "Software\\Registry Marker", &seen), ERROR_SUCCESS);
  EXPECT_EQ(OpenKey(HKEY_CLASSES_ROOT, "CLSID", &seen), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandleRightsLimitWhatItMayDo) {
  Key writable;
  ASSERT_EQ(Create(root_.Get(), "Existing", &writable), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(root_.Get(), "Value", 1), ERROR_SUCCESS);

  Key reader;
  // The same key as root_, opened again with read rights only.
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, base_.c_str(), &reader, KEY_READ), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(GetDword(reader.Get(), "Value", &value), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(reader.Get(), "Value", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(reader.Get(), "Value"), ERROR_ACCESS_DENIED);
  Key sub;
  // Even opening the existing subkey through RegCreateKeyExA is refused on a read-only handle.
  EXPECT_EQ(Create(reader.Get(), "Existing", &sub), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeA(reader.Get(), "Existing"), ERROR_ACCESS_DENIED);
  // Deleting one key below needs no rights on the handle.
  EXPECT_EQ(RegDeleteKeyA(reader.Get(), "Existing"), ERROR_SUCCESS);

  Key setter;
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, base_.c_str(), &setter, KEY_SET_VALUE), ERROR_SUCCESS);
  EXPECT_EQ(SetDword(setter.Get(), "Value", 3), ERROR_SUCCESS);
  // A handle with set-value rights alone may write but not read. The write is checked below
  // through the reader handle.
  EXPECT_EQ(GetDword(setter.Get(), "Value", &value), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(ValueNames(reader.Get()) == std::vector<std::string>{"Value"});
  char name[16];
  DWORD size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(setter.Get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, ThreadsCreatingAndWritingAtOnceLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kValues = 40;
  constexpr int kSharedKeys = 10;
  std::atomic<int> createdShared{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value so each thread keeps its own number. base_, failures and
    // createdShared are shared by reference.
    threads.emplace_back([&, t] {
      for (int k = 0; k < kSharedKeys; ++k) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        // Each thread opens the shared keys by full path from the hive root rather than through
        // root_, so threads race to create the same keys.
        std::string path = base_ + "\\Shared" + std::to_string(k);
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, &disposition) != ERROR_SUCCESS) {
          ++failures;
          continue;
        }
        // Counts how many creates reported a new key. Exactly one per key may do so.
        if (disposition == REG_CREATED_NEW_KEY) ++createdShared;
        std::string name = "Thread" + std::to_string(t);
        // kValues / kSharedKeys = 4 values per key from each thread, under names Thread<t>_<v>
        // unique to that thread.
        for (int v = 0; v < kValues / kSharedKeys; ++v) {
          // Encodes thread and index. Thread 7, index 3 gives 7003, the value checked at the end.
          DWORD value = static_cast<DWORD>(t * 1000 + v);
          if (SetDword(key, (name + "_" + std::to_string(v)).c_str(), value) != ERROR_SUCCESS) {
            ++failures;
          }
        }
        if (RegCloseKey(key) != ERROR_SUCCESS) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(createdShared.load(), kSharedKeys) << "each key is created by exactly one thread";
  for (int k = 0; k < kSharedKeys; ++k) {
    Key key;
    ASSERT_EQ(OpenKey(root_.Get(), ("Shared" + std::to_string(k)).c_str(), &key), ERROR_SUCCESS);
    // Each key must hold 8 threads × 4 values = 32 values, none lost to a concurrent write.
    EXPECT_EQ(ValueNames(key.Get()).size(), static_cast<size_t>(kThreads * kValues / kSharedKeys));
    DWORD value = 0;
    EXPECT_EQ(GetDword(key.Get(), "Thread7_3", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 7003u);
  }
}

TEST(PlatformRootTest, IsTheConfiguredFolderAndHoldsTheRegistryDatabase) {
  const char* configured = std::getenv("VIREO_PLATFORM_ROOT");
  ASSERT_NE(configured, nullptr);
  // PlatformRoot must equal the folder named by VIREO_PLATFORM_ROOT.
  EXPECT_EQ(vireo::testing::PlatformRoot(), configured);
  HKEY key = nullptr;
  // A key is created under HKEY_LOCAL_MACHINE first, so the registry has been used at least once
  // before the database file is looked for.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Root Test", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // The database lives in the configured folder as registry.sqlite3.
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::path(configured) / "registry.sqlite3"));
}

}  // namespace
