// A filter module built on the base classes, through its exports as a client
// and the registration tool use them: the class factory from the template
// table, DllCanUnloadNow, and server plus filter registration with a
// recording filter mapper standing in for the runtime's.
#include <gtest/gtest.h>
#include <streams.h>

#include <set>
#include <string>
#include <vector>

#include "test_filters.h"
#include "vireo/com/builtin_classes.h"

namespace {

using vireo::dstest::CLSID_TestSink;
using vireo::dstest::CLSID_TestSource;

// Keeps only the low byte of each wide character, which is enough for the GUIDs and the ASCII
// names compared here. NULL becomes "(null)", so a NULL instance name shows up as that text.
std::string Narrow(LPCWSTR text) {
  std::string result;
  if (text == NULL) return "(null)";
  for (; *text != L'\0'; ++text) result += static_cast<char>(*text);
  return result;
}

// The braced GUID text is 38 characters plus the terminator, which fits in 40.
std::string GuidText(REFGUID guid) {
  OLECHAR text[40];
  StringFromGUID2(guid, text, 40);
  return Narrow(text);
}

// ------------------------------------------------------------ recording mapper
struct MapperCall {
  std::string operation;
  std::string category;
  std::string instance;
  std::string filter;
  std::string name;
  DWORD version = 0;
  DWORD merit = 0;
  ULONG pins = 0;
  std::string firstPinName;
  bool firstPinOutput = false;
};

// Shared by every RecordingMapper and reset in SetUp. The default unregister result stands for a
// filter the mapper does not know.
struct MapperRecord {
  std::vector<MapperCall> calls;
  HRESULT createResult = S_OK;
  HRESULT registerResult = S_OK;
  HRESULT unregisterResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
} mapperRecord;

// Each register or unregister call is appended to mapperRecord and answered with the result stored
// there.
class RecordingMapper final : public IFilterMapper2 {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IFilterMapper2) {
      *ppv = static_cast<IFilterMapper2*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&refs_));
  }
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = InterlockedDecrement(&refs_);
    // The mapper deletes itself when its count reaches zero.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  // Any call to CreateCategory or EnumMatchingFilters gets E_NOTIMPL.
  STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                REFCLSID filter) override {
    MapperCall call;
    call.operation = "unregister";
    call.category = GuidText(*category);
    call.instance = Narrow(instance);
    call.filter = GuidText(filter);
    mapperRecord.calls.push_back(call);
    return mapperRecord.unregisterResult;
  }
  STDMETHODIMP RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                              const CLSID* category, LPCOLESTR instance,
                              const REGFILTER2* data) override {
    MapperCall call;
    call.operation = "register";
    call.category = GuidText(*category);
    call.instance = Narrow(instance);
    call.filter = GuidText(filter);
    call.name = Narrow(name);
    call.version = data->dwVersion;
    call.merit = data->dwMerit;
    call.pins = data->cPins;
    // Only the first pin is recorded; cPins of 0 leaves its fields at their defaults.
    if (data->cPins > 0) {
      call.firstPinName = Narrow(data->rgPins[0].strName);
      call.firstPinOutput = data->rgPins[0].bOutput != FALSE;
    }
    // Registration must pass no moniker out-parameter.
    EXPECT_EQ(moniker, nullptr);
    mapperRecord.calls.push_back(call);
    return mapperRecord.registerResult;
  }
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*,
                                   const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD,
                                   const GUID*, const REGPINMEDIUM*, const CLSID*) override {
    return E_NOTIMPL;
  }

 private:
  volatile LONG refs_ = 0;
};

// Fails before creating anything when createResult is set. The temporary AddRef and Release
// bracket the query, so a failed query deletes the mapper, and a successful one leaves only the
// caller's reference.
HRESULT CreateRecordingMapper(IUnknown* /*outer*/, REFIID iid, void** object) {
  if (FAILED(mapperRecord.createResult)) return mapperRecord.createResult;
  auto* mapper = new RecordingMapper;
  mapper->AddRef();
  HRESULT hr = mapper->QueryInterface(iid, object);
  mapper->Release();
  return hr;
}

// ------------------------------------------------------------ registry view
void ListKey(HKEY key, const std::string& path, std::set<std::string>* entries) {
  // Records each value with its path, name and raw data bytes, so a changed value also changes the
  // set. The loop stops at the first non-success, normally ERROR_NO_MORE_ITEMS.
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameSize = sizeof(name);
    BYTE data[1024];
    DWORD dataSize = sizeof(data);
    DWORD type = 0;
    if (RegEnumValueA(key, i, name, &nameSize, NULL, &type, data, &dataSize) != ERROR_SUCCESS)
      break;
    entries->insert(path + " [" + name +
                    "] = " + std::string(reinterpret_cast<char*>(data), dataSize));
  }
  // nameSize is reset on each pass because RegEnumKeyExA overwrites it. Each subkey is recorded
  // and then walked recursively.
  for (DWORD i = 0;; ++i) {
    char name[512];
    DWORD nameSize = sizeof(name);
    if (RegEnumKeyExA(key, i, name, &nameSize, NULL, NULL, NULL, NULL) != ERROR_SUCCESS) break;
    std::string child = path + "\\" + name;
    entries->insert(child);
    HKEY sub = NULL;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
      ListKey(sub, child, entries);
      RegCloseKey(sub);
    }
  }
}

// A sorted snapshot of all of HKEY_CLASSES_ROOT, compared before and after registration.
std::set<std::string> ClassesRoot() {
  std::set<std::string> entries;
  ListKey(HKEY_CLASSES_ROOT, "HKCR", &entries);
  return entries;
}

// A NULL value name reads the key's default value. Reading one byte short of the zeroed buffer
// keeps a terminator. A missing key or a non-string value gives a marker string instead.
std::string ReadString(const std::string& key, const char* value) {
  HKEY handle = NULL;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
    return "(no key)";
  char data[1024] = {};
  DWORD size = sizeof(data) - 1;
  DWORD type = 0;
  LONG result = RegQueryValueExA(handle, value, NULL, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS || type != REG_SZ) return "(no value)";
  return data;
}

template <class Function>
Function Export(HMODULE module, const char* name) {
  // Returns NULL when the module lacks the export, since GetProcAddress then returns NULL.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class ModuleRegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(NULL, COINIT_MULTITHREADED), S_OK);
    // Loaded first, so that nothing replaces the recording mapper later.
    vireo::com::LoadBuiltinClassLibraries();
    // Requests for CLSID_FilterMapper2 are served by CreateRecordingMapper for the rest of the
    // test.
    vireo::com::RegisterBuiltinClass(CLSID_FilterMapper2, &CreateRecordingMapper);
    // Clears calls and failure results left over from an earlier test.
    mapperRecord = MapperRecord{};
    module_ = LoadLibraryA(modulePath_.c_str());
    ASSERT_NE(module_, nullptr);
    // Typed like DllCanUnloadNow, since both registration exports take no arguments and return an
    // HRESULT.
    registerServer_ = Export<LPFNCANUNLOADNOW>(module_, "DllRegisterServer");
    unregisterServer_ = Export<LPFNCANUNLOADNOW>(module_, "DllUnregisterServer");
    canUnloadNow_ = Export<LPFNCANUNLOADNOW>(module_, "DllCanUnloadNow");
    getClassObject_ = Export<LPFNGETCLASSOBJECT>(module_, "DllGetClassObject");
    ASSERT_NE(registerServer_, nullptr);
    ASSERT_NE(unregisterServer_, nullptr);
    ASSERT_NE(canUnloadNow_, nullptr);
    ASSERT_NE(getClassObject_, nullptr);
  }
  void TearDown() override {
    // Removes anything a test left registered while the recording mapper is still in place. Only
    // after that are the class, the module and COM released.
    if (unregisterServer_ != NULL) unregisterServer_();
    vireo::com::UnregisterBuiltinClass(CLSID_FilterMapper2);
    CoFreeUnusedLibraries();
    if (module_ != NULL) FreeLibrary(module_);
    CoUninitialize();
  }

  const std::string modulePath_ = VIREO_DS_TEST_MODULE;
  HMODULE module_ = NULL;
  LPFNCANUNLOADNOW registerServer_ = NULL;
  LPFNCANUNLOADNOW unregisterServer_ = NULL;
  LPFNCANUNLOADNOW canUnloadNow_ = NULL;
  LPFNGETCLASSOBJECT getClassObject_ = NULL;
};

TEST_F(ModuleRegistrationTest, RegistersEveryServerAndTheFilterSetupData) {
  std::set<std::string> before = ClassesRoot();
  ASSERT_EQ(registerServer_(), S_OK);

  // Both templates get server keys, including the one without setup data.
  for (const auto& [clsid, name] :
       {std::pair{CLSID_TestSource, "Test Source"}, std::pair{CLSID_TestSink, "Test Failing"}}) {
    std::string key = "CLSID\\" + GuidText(clsid);
    EXPECT_EQ(ReadString(key, NULL), name);
    EXPECT_EQ(ReadString(key + "\\InprocServer32", NULL), modulePath_);
    EXPECT_EQ(ReadString(key + "\\InprocServer32", "ThreadingModel"), "Both");
  }

  const std::string legacyCategory = GuidText(CLSID_LegacyAmFilterCategory);
  // The only mapper calls are for the Test Source template: an unregister followed by a register.
  ASSERT_EQ(mapperRecord.calls.size(), 2u) << "only the template with setup data";
  EXPECT_EQ(mapperRecord.calls[0].operation, "unregister") << "an earlier entry is replaced";
  EXPECT_EQ(mapperRecord.calls[0].category, legacyCategory);
  EXPECT_EQ(mapperRecord.calls[0].instance, "(null)");
  EXPECT_EQ(mapperRecord.calls[0].filter, GuidText(CLSID_TestSource));
  const MapperCall& registered = mapperRecord.calls[1];
  EXPECT_EQ(registered.operation, "register");
  EXPECT_EQ(registered.category, legacyCategory);
  EXPECT_EQ(registered.instance, "(null)");
  EXPECT_EQ(registered.filter, GuidText(CLSID_TestSource));
  EXPECT_EQ(registered.name, "Test Source");
  EXPECT_EQ(registered.version, 1u);
  EXPECT_EQ(registered.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
  EXPECT_EQ(registered.pins, 1u);
  EXPECT_EQ(registered.firstPinName, "Preview");
  EXPECT_TRUE(registered.firstPinOutput);

  mapperRecord.calls.clear();
  // The mapper's default file-not-found result still lets unregistration succeed.
  ASSERT_EQ(unregisterServer_(), S_OK)
      << "a filter the mapper does not know is unregistered already";
  ASSERT_EQ(mapperRecord.calls.size(), 1u);
  EXPECT_EQ(mapperRecord.calls[0].operation, "unregister");
  // The set comparison fails if any key or value added by registration is left behind.
  EXPECT_EQ(ClassesRoot(), before) << "unregistration removes exactly what registration added";
}

TEST_F(ModuleRegistrationTest, RegistrationStopsAtTheFirstFailure) {
  std::set<std::string> before = ClassesRoot();
  mapperRecord.createResult = E_OUTOFMEMORY;
  // Creating the mapper fails, so no mapper call is made, yet the server key written earlier
  // remains.
  EXPECT_EQ(registerServer_(), E_OUTOFMEMORY);
  EXPECT_TRUE(mapperRecord.calls.empty());
  // The servers registered before the failure stay (nothing is rolled back).
  EXPECT_EQ(ReadString("CLSID\\" + GuidText(CLSID_TestSource), NULL), "Test Source");

  mapperRecord.createResult = S_OK;
  mapperRecord.registerResult = E_ACCESSDENIED;
  EXPECT_EQ(registerServer_(), E_ACCESSDENIED);

  mapperRecord.registerResult = S_OK;
  mapperRecord.unregisterResult = E_ACCESSDENIED;
  // The unregister failure is returned, and the server keys are not removed.
  EXPECT_EQ(unregisterServer_(), E_ACCESSDENIED);
  EXPECT_EQ(ReadString("CLSID\\" + GuidText(CLSID_TestSource), NULL), "Test Source")
      << "servers go after the filters, so they are still there";
  mapperRecord.unregisterResult = S_OK;
  EXPECT_EQ(unregisterServer_(), S_OK);
  // Once unregistration succeeds, the registry is back to its snapshot.
  EXPECT_EQ(ClassesRoot(), before);
}

TEST_F(ModuleRegistrationTest, RegisteredClassIsCreatedThroughTheModulesFactory) {
  ASSERT_EQ(registerServer_(), S_OK);
  // InitRoutine adds 1 per load call. Only the Test Source template has one, so 1 means a single
  // load call.
  EXPECT_EQ(Export<LONG (*)()>(module_, "DsTestInitCalls")(), 1) << "init routine ran at load";
  EXPECT_EQ(canUnloadNow_(), S_OK);

  IBaseFilter* filter = NULL;
  ASSERT_EQ(CoCreateInstance(CLSID_TestSource, NULL, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&filter)),
            S_OK);
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_TestSource);
  // A live object of the module keeps DllCanUnloadNow at S_FALSE.
  EXPECT_EQ(canUnloadNow_(), S_FALSE) << "an object is alive";
  filter->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);

  void* object = reinterpret_cast<void*>(1);
  // CreateFailing's E_ACCESSDENIED reaches the client, and its object is destroyed.
  EXPECT_EQ(CoCreateInstance(CLSID_TestSink, NULL, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            E_ACCESSDENIED)
      << "the creation function reported a failure";
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(canUnloadNow_(), S_OK) << "the failed object was discarded";
}

TEST_F(ModuleRegistrationTest, ClassFactoryFollowsTheComRules) {
  IClassFactory* factory = NULL;
  // A CLSID that is not in the template table.
  const GUID kOther = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject_(kOther, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // A known CLSID asked for an interface other than the class factory gives E_NOINTERFACE.
  EXPECT_EQ(getClassObject_(CLSID_TestSource, IID_IBaseFilter, &object), E_NOINTERFACE);
  ASSERT_EQ(
      getClassObject_(CLSID_TestSource, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
      S_OK);
  EXPECT_EQ(canUnloadNow_(), S_FALSE) << "the factory is an object of the module";

  // The lock keeps the module from unloading after the factory's last reference is released.
  factory->LockServer(TRUE);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), S_FALSE) << "locked";
  // A new factory reference, taken to undo the lock.
  ASSERT_EQ(getClassObject_(CLSID_TestSource, IID_IUnknown, reinterpret_cast<void**>(&factory)),
            S_OK);
  factory->LockServer(FALSE);

  // The factory refuses before creating anything, so the outer object is
  // never called.
  struct UnusedOuter final : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_UNEXPECTED; }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
  } outer;
  // A non-NULL outer object with an IID other than IUnknown is refused before anything is created.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  factory->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

}  // namespace
