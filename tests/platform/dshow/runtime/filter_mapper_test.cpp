// Filter registration through the filter mapper, as the registry keeps it
// and as the system device enumerator shows it to a client.
#include <dshow.h>
#include <gtest/gtest.h>
#include <qedit.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/dshow/runtime/filter_data.h"
#include "runtime_test_support.h"

namespace vireo::dshow::testing {
namespace {

using runtime::DecodeFilterData;
using runtime::FilterData;

// A category that no test registers a filter in; tests use it as an empty category and as the one
// CreateCategory adds.
DEFINE_GUID(CLSID_EmptyTestCategory, 0x3C0F1C55, 0x62A8, 0x4D0B, 0x8E, 0x47, 0x19, 0xB2, 0x7A, 0x90,
            0x55, 0x01);

// The category whose instances are the filter categories.
DEFINE_GUID(CLSID_FilterCategories, 0xDA4E3DA0, 0xD07D, 0x11D0, 0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11,
            0xCE, 0x86);

// Instance keys the tests read back: the first holds registrations in the video input category,
// the second those registered with no category, as the default-category test shows.
constexpr char kVideoInputInstances[] = "CLSID\\{860BB310-5D01-11D0-BD3B-00A0C911CE86}\\Instance";
constexpr char kLegacyInstances[] = "CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance";
// The instance name a test registers under; the filter class is the null
// renderer, so that binding creates a real filter.
constexpr wchar_t kInstance[] = L"{6A4B3C21-0D9E-4F7A-B1C2-3D4E5F607182}";
// The narrow form of kInstance, for building registry paths.
constexpr char kInstanceKey[] = "{6A4B3C21-0D9E-4F7A-B1C2-3D4E5F607182}";
// The null renderer's class in registry text form, as the CLSID value and the default instance
// name store it.
constexpr char kNullRendererText[] = "{C1F400A4-3F08-11D3-9F0B-006008039E37}";

// Everything under a registry key: "path|value" → type and bytes, and every
// key path with an empty entry.
std::map<std::string, std::string> Snapshot(HKEY root, const std::string& path = "") {
  std::map<std::string, std::string> entries;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return entries;
  entries[path] = "";
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameSize = sizeof(name);
    BYTE data[4096];
    DWORD dataSize = sizeof(data);
    DWORD type = 0;
    // Enumeration stops at the first failure, so a name over 255 characters or a value over 4096
    // bytes ends the listing of that key early.
    if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    entries[path + "|" + name] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), dataSize);
  }
  // Child names are collected and the key is closed before recursing, so at most one handle is
  // open at a time.
  std::vector<std::string> children;
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD nameSize = sizeof(name);
    if (RegEnumKeyExA(key, index, name, &nameSize, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    // After the call, nameSize holds the length without the terminator.
    children.emplace_back(name, nameSize);
  }
  RegCloseKey(key);
  for (const std::string& child : children) {
    // At the root the path is empty, so a child's path has no leading backslash.
    auto below = Snapshot(root, path.empty() ? child : path + "\\" + child);
    entries.insert(below.begin(), below.end());
  }
  return entries;
}

// Reads one value under HKEY_CLASSES_ROOT. bytes is left unchanged when the key or the value is
// missing.
bool ReadValue(const std::string& path, const char* name, DWORD* type, std::string* bytes) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  BYTE data[4096];
  DWORD size = sizeof(data);
  bool found = RegQueryValueExA(key, name, nullptr, type, data, &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  if (found) bytes->assign(reinterpret_cast<char*>(data), size);
  return found;
}

std::wstring ReadBagString(IPropertyBag* bag, const wchar_t* name, HRESULT* result) {
  VARIANT value;
  VariantInit(&value);
  *result = bag->Read(name, &value, nullptr);
  std::wstring text;
  if (SUCCEEDED(*result) && value.vt == VT_BSTR) text = value.bstrVal;
  // Clearing frees the BSTR after its text has been copied.
  VariantClear(&value);
  return text;
}

// A capture filter's description: one output pin of RGB24 video.
struct CaptureRegistration {
  REGPINTYPES type = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
  REGFILTERPINS2 pin = {REG_PINFLAG_B_OUTPUT, 1, 1, &type, 0, nullptr, &PIN_CATEGORY_CAPTURE};
  REGFILTER2 filter = {};
  CaptureRegistration() {
    // Version 2 makes rgPins2 the pin array; MERIT_DO_NOT_USE keeps automatic graph building from
    // picking the filter.
    filter.dwVersion = 2;
    filter.dwMerit = MERIT_DO_NOT_USE;
    filter.cPins2 = 1;
    filter.rgPins2 = &pin;
  }
};

class FilterMapperTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    mapper_ = Create<IFilterMapper2>(CLSID_FilterMapper2, IID_IFilterMapper2);
    devices_ = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    ASSERT_TRUE(mapper_ && devices_);
  }
  void TearDown() override {
    // The suite shares one registry: leave no registration behind.
    if (mapper_) {
      // Both calls tolerate a missing registration. The first removes the video input instance,
      // the second the registration with no category.
      mapper_->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kInstance, CLSID_NullRenderer);
      mapper_->UnregisterFilter(nullptr, nullptr, CLSID_NullRenderer);
    }
    mapper_.Reset();
    devices_.Reset();
    ComTest::TearDown();
  }

  // Always the same class, category and instance name, so a second call replaces the first
  // registration rather than adding another.
  HRESULT RegisterCamera(const wchar_t* name) {
    CaptureRegistration registration;
    return mapper_->RegisterFilter(CLSID_NullRenderer, name, nullptr,
                                   &CLSID_VideoInputDeviceCategory, kInstance,
                                   &registration.filter);
  }

  // The monikers of a category; S_FALSE leaves the list empty.
  std::vector<Ptr<IMoniker>> Devices(REFCLSID category, HRESULT* result) {
    std::vector<Ptr<IMoniker>> monikers;
    Ptr<IEnumMoniker> list;
    *result = devices_->CreateClassEnumerator(category, list.Put(), 0);
    if (*result != S_OK) {
      // Any result other than S_OK must come with a null enumerator.
      EXPECT_FALSE(list);
      return monikers;
    }
    Ptr<IMoniker> moniker;
    while (list->Next(1, moniker.Put(), nullptr) == S_OK) monikers.push_back(std::move(moniker));
    return monikers;
  }

  Ptr<IFilterMapper2> mapper_;
  Ptr<ICreateDevEnum> devices_;
};

TEST_F(FilterMapperTest, NewRootHoldsTheDeviceCategoriesWithNoDevice) {
  std::map<std::string, std::string> classes = Snapshot(HKEY_CLASSES_ROOT);
  // A fresh root already has both Instance keys, yet the next loop shows that the video input
  // category enumerates nothing, just like a category never created.
  EXPECT_EQ(classes.count(kVideoInputInstances), 1u);
  EXPECT_EQ(classes.count(kLegacyInstances), 1u);

  for (const CLSID* category : {&CLSID_VideoInputDeviceCategory, &CLSID_EmptyTestCategory}) {
    HRESULT result = E_FAIL;
    EXPECT_TRUE(Devices(*category, &result).empty());
    EXPECT_EQ(result, S_FALSE);
  }
  EXPECT_EQ(devices_->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, nullptr, 0), E_POINTER);
}

TEST_F(FilterMapperTest, RegisteredFilterIsKeptInTheRegistryAndEnumerated) {
  ASSERT_EQ(RegisterCamera(L"Test Camera"), S_OK);

  std::string path = std::string(kVideoInputInstances) + "\\" + kInstanceKey;
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(ReadValue(path, "FriendlyName", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // REG_SZ bytes include the terminating null: "Test Camera" has 11 characters, so 12 bytes.
  EXPECT_EQ(bytes, std::string("Test Camera", 12));
  ASSERT_TRUE(ReadValue(path, "CLSID", &type, &bytes));
  EXPECT_EQ(bytes, std::string(kNullRendererText) + '\0');
  ASSERT_TRUE(ReadValue(path, "FilterData", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  FilterData data;
  // The binary FilterData is decoded back to check merit, pin flags, instances, category and media
  // types against the registration.
  ASSERT_TRUE(DecodeFilterData(bytes, &data));
  EXPECT_EQ(data.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
  ASSERT_EQ(data.pins.size(), 1u);
  EXPECT_EQ(data.pins[0].flags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
  EXPECT_EQ(data.pins[0].instances, 1u);
  EXPECT_EQ(data.pins[0].category, PIN_CATEGORY_CAPTURE);
  ASSERT_EQ(data.pins[0].mediaTypes.size(), 1u);
  EXPECT_EQ(data.pins[0].mediaTypes[0].first, MEDIATYPE_Video);
  EXPECT_EQ(data.pins[0].mediaTypes[0].second, MEDIASUBTYPE_RGB24);

  HRESULT result = E_FAIL;
  std::vector<Ptr<IMoniker>> devices = Devices(CLSID_VideoInputDeviceCategory, &result);
  ASSERT_EQ(result, S_OK);
  ASSERT_EQ(devices.size(), 1u);
  Ptr<IPropertyBag> bag;
  ASSERT_EQ(devices[0]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
  EXPECT_EQ(ReadBagString(bag.Get(), L"FriendlyName", &result), L"Test Camera");
  EXPECT_EQ(result, S_OK);
  EXPECT_EQ(ReadBagString(bag.Get(), L"CLSID", &result), L"{C1F400A4-3F08-11D3-9F0B-006008039E37}");
  EXPECT_EQ(result, S_OK);
  ReadBagString(bag.Get(), L"Missing", &result);
  // A property that is not stored gives E_INVALIDARG.
  EXPECT_EQ(result, E_INVALIDARG);

  Ptr<IBaseFilter> filter;
  // Binding creates the filter named by the stored CLSID, here a null renderer.
  ASSERT_EQ(devices[0]->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()), S_OK);
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_NullRenderer);
}

TEST_F(FilterMapperTest, UnregisteringRemovesExactlyWhatRegistrationAdded) {
  std::map<std::string, std::string> before = Snapshot(HKEY_CLASSES_ROOT);
  ASSERT_EQ(RegisterCamera(L"Test Camera"), S_OK);
  EXPECT_NE(Snapshot(HKEY_CLASSES_ROOT), before);

  EXPECT_EQ(
      mapper_->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kInstance, CLSID_NullRenderer),
      S_OK);
  // Unregistering restores the exact earlier snapshot, so the instance key itself goes too, not
  // only its values.
  EXPECT_EQ(Snapshot(HKEY_CLASSES_ROOT), before);
  HRESULT result = E_FAIL;
  EXPECT_TRUE(Devices(CLSID_VideoInputDeviceCategory, &result).empty());
  EXPECT_EQ(result, S_FALSE);
  // A second removal reports the missing key as HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
  EXPECT_EQ(
      mapper_->UnregisterFilter(&CLSID_VideoInputDeviceCategory, kInstance, CLSID_NullRenderer),
      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilterMapperTest, RegisteringAgainReplacesTheWholeEntry) {
  ASSERT_EQ(RegisterCamera(L"First Name"), S_OK);
  HRESULT result = E_FAIL;
  std::vector<Ptr<IMoniker>> devices = Devices(CLSID_VideoInputDeviceCategory, &result);
  ASSERT_EQ(devices.size(), 1u);
  Ptr<IPropertyBag> bag;
  ASSERT_EQ(devices[0]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
  VARIANT extra;
  VariantInit(&extra);
  extra.vt = VT_I4;
  extra.lVal = 7;
  // Writing through the property bag stores Extra in the same registry key that registration made.
  ASSERT_EQ(bag->Write(L"Extra", &extra), S_OK);
  VARIANT read;
  VariantInit(&read);
  ASSERT_EQ(bag->Read(L"Extra", &read, nullptr), S_OK);
  EXPECT_EQ(read.vt, VT_I4);
  EXPECT_EQ(read.lVal, 7);

  ASSERT_EQ(RegisterCamera(L"Second Name"), S_OK);
  std::string path = std::string(kVideoInputInstances) + "\\" + kInstanceKey;
  DWORD type = 0;
  std::string bytes;
  // Registering again drops Extra, so the whole key is replaced rather than merged.
  EXPECT_FALSE(ReadValue(path, "Extra", &type, &bytes));
  ASSERT_TRUE(ReadValue(path, "FriendlyName", &type, &bytes));
  EXPECT_EQ(bytes, std::string("Second Name", 12));
  EXPECT_EQ(Devices(CLSID_VideoInputDeviceCategory, &result).size(), 1u);
}

TEST_F(FilterMapperTest, DefaultsAreTheLegacyCategoryAndTheClassText) {
  // The description the base classes' setup data gives (version 1).
  REGPINTYPES type = {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24};
  WCHAR pinName[] = L"Preview";
  // Only bOutput is TRUE, so it decodes as REG_PINFLAG_B_OUTPUT; version 1 pins have no category,
  // so GUID_NULL is stored.
  REGFILTERPINS pin = {pinName, FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &type};
  REGFILTER2 filter = {};
  filter.dwVersion = 1;
  filter.dwMerit = MERIT_DO_NOT_USE;
  filter.cPins = 1;
  filter.rgPins = &pin;
  Ptr<IMoniker> moniker;
  // Without a category or an instance name, the entry goes under the legacy Instance key, named by
  // the class text.
  ASSERT_EQ(mapper_->RegisterFilter(CLSID_NullRenderer, L"Legacy", moniker.Put(), nullptr, nullptr,
                                    &filter),
            S_OK);

  std::string path = std::string(kLegacyInstances) + "\\" + kNullRendererText;
  DWORD valueType = 0;
  std::string bytes;
  ASSERT_TRUE(ReadValue(path, "FilterData", &valueType, &bytes));
  FilterData data;
  ASSERT_TRUE(DecodeFilterData(bytes, &data));
  ASSERT_EQ(data.pins.size(), 1u);
  EXPECT_EQ(data.pins[0].flags, static_cast<DWORD>(REG_PINFLAG_B_OUTPUT));
  EXPECT_EQ(data.pins[0].category, GUID_NULL);

  // The moniker handed back names the new registration.
  ASSERT_TRUE(moniker);
  Ptr<IPropertyBag> bag;
  ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
  HRESULT result = E_FAIL;
  EXPECT_EQ(ReadBagString(bag.Get(), L"FriendlyName", &result), L"Legacy");

  // Removal with no category and no instance finds the same default entry by class alone.
  EXPECT_EQ(mapper_->UnregisterFilter(nullptr, nullptr, CLSID_NullRenderer), S_OK);
  EXPECT_FALSE(ReadValue(path, "FilterData", &valueType, &bytes));
}

TEST_F(FilterMapperTest, MalformedRequestsAreRefused) {
  CaptureRegistration registration;
  REGFILTER2 wrongVersion = registration.filter;
  wrongVersion.dwVersion = 3;
  REGFILTER2 missingPins = registration.filter;
  missingPins.rgPins2 = nullptr;

  struct Case {
    const wchar_t* name;
    const wchar_t* instance;
    const REGFILTER2* filter;
    HRESULT expected;
  };
  // Null name, null description, version 3, version 2 without pins, an instance spanning two keys,
  // and an empty instance. The unchanged snapshot shows that no refused call leaves a partial
  // entry.
  const Case cases[] = {
      {nullptr, kInstance, &registration.filter, E_POINTER},
      {L"Camera", kInstance, nullptr, E_POINTER},
      {L"Camera", kInstance, &wrongVersion, E_INVALIDARG},
      {L"Camera", kInstance, &missingPins, E_INVALIDARG},
      {L"Camera", L"Two\\Keys", &registration.filter, E_INVALIDARG},
      {L"Camera", L"", &registration.filter, E_INVALIDARG},
  };
  std::map<std::string, std::string> before = Snapshot(HKEY_CLASSES_ROOT);
  for (const Case& c : cases) {
    EXPECT_EQ(mapper_->RegisterFilter(CLSID_NullRenderer, c.name, nullptr,
                                      &CLSID_VideoInputDeviceCategory, c.instance, c.filter),
              c.expected);
  }
  EXPECT_EQ(Snapshot(HKEY_CLASSES_ROOT), before);
}

TEST_F(FilterMapperTest, CreateCategoryListsTheCategoryAndMakesItsInstanceKey) {
  ASSERT_EQ(mapper_->CreateCategory(CLSID_EmptyTestCategory, MERIT_NORMAL, L"Test Devices"), S_OK);
  std::map<std::string, std::string> classes = Snapshot(HKEY_CLASSES_ROOT);
  EXPECT_EQ(classes.count("CLSID\\{3C0F1C55-62A8-4D0B-8E47-19B27A905501}\\Instance"), 1u);

  HRESULT result = E_FAIL;
  std::vector<Ptr<IMoniker>> categories = Devices(CLSID_FilterCategories, &result);
  // The category of categories lists only the one just created, so the categories present from the
  // start are not listed there.
  ASSERT_EQ(categories.size(), 1u);
  Ptr<IPropertyBag> bag;
  ASSERT_EQ(categories[0]->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
  EXPECT_EQ(ReadBagString(bag.Get(), L"FriendlyName", &result), L"Test Devices");
  VARIANT merit;
  VariantInit(&merit);
  ASSERT_EQ(bag->Read(L"Merit", &merit, nullptr), S_OK);
  EXPECT_EQ(merit.vt, VT_I4);
  // Merit is read back as VT_I4 holding the value given to CreateCategory.
  EXPECT_EQ(merit.lVal, MERIT_NORMAL);

  // An empty category still enumerates nothing.
  EXPECT_TRUE(Devices(CLSID_EmptyTestCategory, &result).empty());
  EXPECT_EQ(result, S_FALSE);
}

TEST(FilterDataTest, DamagedValuesAreRefused) {
  CaptureRegistration registration;
  FilterData description;
  ASSERT_TRUE(runtime::DescribeFilter(registration.filter, &description));
  // A valid encoding must decode first, so every failure below comes from the damage alone.
  std::string bytes = runtime::EncodeFilterData(description);
  FilterData decoded;
  ASSERT_TRUE(DecodeFilterData(bytes, &decoded));

  std::string hugeCount = bytes;
  hugeCount[8] = '\xFF';
  hugeCount[9] = '\xFF';
  // Damaged forms are empty, one byte short, one byte extra, first byte replaced with 0x01, and
  // bytes 8 and 9 set to 0xFF; each must fail to decode.
  const std::string damaged[] = {"", bytes.substr(0, bytes.size() - 1), bytes + '\0',
                                 "\x01" + bytes.substr(1), hugeCount};
  for (const std::string& value : damaged) EXPECT_FALSE(DecodeFilterData(value, &decoded));
}

}  // namespace
}  // namespace vireo::dshow::testing
