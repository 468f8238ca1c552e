// Class creation through the COM runtime: built-in classes, in-process
// servers registered under HKCR\CLSID, the failures for unknown classes, the
// aggregation rule, per-thread initialisation and unloading unused servers.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <thread>

#include "test_adder.h"
#include "vireo/com/builtin_classes.h"

namespace {

// Converts a GUID to its braced text for use in registry key names. Each wide character is
// narrowed to one char, which keeps the text intact only because that form holds just hex digits,
// dashes and braces. The buffer of 40 is larger than the 39 elements the text and its NUL need.
std::string GuidText(REFGUID guid) {
  OLECHAR wide[40];
  StringFromGUID2(guid, wide, 40);
  std::string text;
  for (int i = 0; wide[i] != L'\0'; ++i) text += static_cast<char>(wide[i]);
  return text;
}

// Creates HKCR\CLSID\{guid}\InprocServer32 and stores the module path as the key's default value,
// which the in-process lookup reads. A failed ASSERT here returns only from this helper, so the
// calling test keeps running and then fails at creation.
void RegisterServer(REFCLSID clsid, const std::string& path) {
  std::string key = "CLSID\\" + GuidText(clsid) + "\\InprocServer32";
  HKEY server = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &server, nullptr),
            ERROR_SUCCESS);
  // The size passed counts the terminating NUL, as REG_SZ data must.
  ASSERT_EQ(RegSetValueExA(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                           static_cast<DWORD>(path.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(server);
}

void UnregisterServer(REFCLSID clsid) {
  // Deletes the whole class key with its subkeys. The result is ignored, so TearDown may call this
  // for classes a test never registered.
  RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidText(clsid)).c_str());
}

bool IsMapped(const std::string& path) {
  // RTLD_NOLOAD only finds a module that is already loaded and never maps one, so the probe cannot
  // keep the server resident. The dlclose undoes the reference that a successful dlopen took.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// A built-in test class: its adder adds 1000 more, so a test can tell it
// from the server module's. It records the outer unknown it was given.
IUnknown* lastOuter = nullptr;
// Counts calls to CreateBuiltinAdder, so a test can show that the runtime refused a request before
// the creator was reached.
int builtinCreations = 0;

class BuiltinAdder final : public ITestAdder {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ITestAdder) {
      *ppv = static_cast<ITestAdder*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP Add(LONG a, LONG b, LONG* sum) override {
    *sum = a + b + 1000;
    return S_OK;
  }

 private:
  ULONG refs_ = 0;
};

// Creator registered as a built-in class. It holds its own reference across the QueryInterface so
// the object survives that call. On success the count goes 1, 2, then back to 1 for the caller; on
// failure it goes 1, then 0, which deletes the object. The outer unknown is only recorded and
// never used for aggregation.
HRESULT CreateBuiltinAdder(IUnknown* outer, REFIID iid, void** object) {
  ++builtinCreations;
  lastOuter = outer;
  auto* adder = new BuiltinAdder;
  adder->AddRef();
  HRESULT hr = adder->QueryInterface(iid, object);
  adder->Release();
  return hr;
}

// A controlling unknown that is never really used by the test objects.
class Outer final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // AddRef and Release return fixed counts and change nothing, because the object lives on the
  // stack of the test that uses it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
};

class ComCreationTest : public ::testing::Test {
 protected:
  // CoInitializeEx must return S_OK rather than S_FALSE, so the test thread enters each test
  // uninitialised. The globals are reset because every test shares them.
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    vireo::com::LoadBuiltinClassLibraries();
    builtinCreations = 0;
    lastOuter = nullptr;
  }
  // Both registrations are removed before CoFreeUnusedLibraries, which can unmap the server once
  // nothing of it is alive. Only after that is the thread's initialisation dropped.
  void TearDown() override {
    vireo::com::UnregisterBuiltinClass(CLSID_TestAdder);
    UnregisterServer(CLSID_TestAdder);
    UnregisterServer(CLSID_TestNotServed);
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  const std::string serverPath_ = VIREO_COM_TEST_SERVER;
};

TEST_F(ComCreationTest, RegisteredServerCreatesObjectsThroughItsClassFactory) {
  RegisterServer(CLSID_TestAdder, serverPath_);
  ITestAdder* adder = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                             reinterpret_cast<void**>(&adder)),
            S_OK);
  ASSERT_NE(adder, nullptr);
  LONG sum = 0;
  EXPECT_EQ(adder->Add(2, 3, &sum), S_OK);
  // The server's adder returns the plain sum, so 5 shows that the registered module answered; the
  // built-in adder would give 1005.
  EXPECT_EQ(sum, 5);
  adder->Release();

  // The second path asks for the class factory itself and creates through it, this time with
  // IID_IUnknown.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  object->Release();
  factory->Release();
}

TEST_F(ComCreationTest, ServerStaysLoadedWhileItsObjectsOrLocksLive) {
  RegisterServer(CLSID_TestAdder, serverPath_);
  ITestAdder* adder = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                             reinterpret_cast<void**>(&adder)),
            S_OK);
  // A live object makes the module's DllCanUnloadNow answer S_FALSE, so the module must stay
  // mapped.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsMapped(serverPath_));
  adder->Release();

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // With the object gone, only the server lock now keeps the module loaded.
  factory->LockServer(TRUE);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsMapped(serverPath_));
  factory->LockServer(FALSE);
  factory->Release();

  // With no object and no lock left, the module answers S_OK and is unmapped. The factory
  // reference does not count, because the server's factory keeps no count.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsMapped(serverPath_));

  // Loaded again on demand.
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_ITestAdder,
                             reinterpret_cast<void**>(&adder)),
            S_OK);
  adder->Release();
}

TEST_F(ComCreationTest, ClassesNobodyServesFail) {
  RegisterServer(CLSID_TestNotServed, serverPath_);
  // Two identifiers that differ only in their last byte: one is never registered, the other is
  // registered to a file that does not exist.
  const GUID kUnknownClass = {0x0BADF00D, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
  const GUID kMissingFileClass = {0x0BADF00D, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 11}};
  RegisterServer(kMissingFileClass, serverPath_ + ".missing");
  struct Case {
    const char* name;
    GUID clsid;
    DWORD context;
    HRESULT expected;  // S_OK: any failure
  };
  const Case cases[] = {
      {"not registered", kUnknownClass, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"registered, module does not serve it", CLSID_TestNotServed, CLSCTX_INPROC_SERVER,
       CLASS_E_CLASSNOTAVAILABLE},
      {"registered, module file missing", kMissingFileClass, CLSCTX_INPROC_SERVER, S_OK},
      {"out-of-process context only", CLSID_TestNotServed, CLSCTX_LOCAL_SERVER,
       REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null sentinel, so the check below proves the runtime clears the output on failure
    // instead of leaving it as it was.
    void* object = reinterpret_cast<void*>(1);
    HRESULT hr = CoCreateInstance(c.clsid, nullptr, c.context, IID_IUnknown, &object);
    EXPECT_TRUE(FAILED(hr));
    // The error for a missing module file is not pinned to one code, so that case only requires
    // some failure.
    if (c.expected != S_OK) {
      EXPECT_EQ(hr, c.expected);
    }
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    // Asking for the class factory must fail with the same code as creating an instance.
    EXPECT_EQ(CoGetClassObject(c.clsid, c.context, nullptr, IID_IClassFactory, &object), hr);
    EXPECT_EQ(object, nullptr);
  }
  // TearDown does not know this class, so it is removed here.
  UnregisterServer(kMissingFileClass);
  // A null output pointer is refused with E_POINTER even for an unregistered class, so that check
  // runs before the class lookup.
  EXPECT_EQ(CoCreateInstance(kUnknownClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_POINTER);
}

TEST_F(ComCreationTest, BuiltinClassesComeBeforeTheRegistry) {
  RegisterServer(CLSID_TestAdder, serverPath_);
  // The same class identifier is now in both places. The built-in adder adds 1000, so 1005 below
  // shows that the built-in table is consulted before HKCR.
  vireo::com::RegisterBuiltinClass(CLSID_TestAdder, &CreateBuiltinAdder);
  ITestAdder* adder = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IID_ITestAdder,
                             reinterpret_cast<void**>(&adder)),
            S_OK);
  LONG sum = 0;
  adder->Add(2, 3, &sum);
  EXPECT_EQ(sum, 1005);
  adder->Release();

  // Once the built-in entry is gone, the registered server answers again and gives the plain 5.
  vireo::com::UnregisterBuiltinClass(CLSID_TestAdder);
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_ALL, IID_ITestAdder,
                             reinterpret_cast<void**>(&adder)),
            S_OK);
  adder->Add(2, 3, &sum);
  EXPECT_EQ(sum, 5);
  adder->Release();
}

TEST_F(ComCreationTest, AggregatedCreationMustAskForIUnknown) {
  vireo::com::RegisterBuiltinClass(CLSID_TestAdder, &CreateBuiltinAdder);
  Outer outer;
  void* object = reinterpret_cast<void*>(1);
  // Aggregating with any interface but IUnknown is refused before the creator runs, so the count
  // stays 0 and the output is cleared.
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestAdder, &outer, CLSCTX_INPROC_SERVER, IID_ITestAdder, &object),
      CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(builtinCreations, 0);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_TestAdder, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  // The class factory applies the same rule.
  EXPECT_EQ(factory->CreateInstance(&outer, IID_ITestAdder, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(builtinCreations, 0);
  // With IID_IUnknown the creator runs once and receives the outer unknown.
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &object), S_OK);
  EXPECT_EQ(builtinCreations, 1);
  EXPECT_EQ(lastOuter, &outer);
  static_cast<IUnknown*>(object)->Release();
  factory->Release();

  // CoCreateInstance passes the outer unknown through in the same way.
  ASSERT_EQ(CoCreateInstance(CLSID_TestAdder, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            S_OK);
  EXPECT_EQ(lastOuter, &outer);
  static_cast<IUnknown*>(object)->Release();
}

TEST(ComInitialisationTest, CountsPerThreadAndKeepsTheConcurrencyModel) {
  // A fresh thread starts uninitialised. A second CoInitializeEx in the same model returns S_FALSE
  // and adds to the count. Asking for the other model fails with RPC_E_CHANGED_MODE and adds
  // nothing, so two CoUninitialize calls leave the thread uninitialised again.
  std::thread([] {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestAdder, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    // Initialised now: an unknown class is looked up, not refused.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestNotServed, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);
    // The count drops from 2 to 1, so the thread is still initialised.
    CoUninitialize();
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestNotServed, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        REGDB_E_CLASSNOTREG);
    // The count drops from 1 to 0.
    CoUninitialize();
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestNotServed, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        CO_E_NOTINITIALIZED);
  }).join();
  // Another thread's initialisation is not this one's.
  void* object = nullptr;
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestNotServed, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
      CO_E_NOTINITIALIZED);
}

}  // namespace
