// The module as a client meets it: registered, it is found in the video
// input device category with one capture output pin carrying Video/RGB24,
// and the class can be created; unregistered, exactly what registration
// added is gone.
#include <dshow.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/dshow/filter_fixture.h"

namespace vireo::dshow_test {
namespace {

// One entry of the video input category as the device enumerator reports it; name and clsid stay
// empty when the moniker's property bag cannot be bound.
struct Device {
  std::wstring name;
  std::wstring clsid;
  Ref<IMoniker> moniker;
};

// Returns an empty string when the read fails or the value is not a BSTR, so a missing property
// never equals a non-empty expected name. VariantClear frees the BSTR after it has been copied
// into the result.
std::wstring BagString(IPropertyBag* bag, const WCHAR* name) {
  VARIANT value;
  VariantInit(&value);
  std::wstring text;
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = value.bstrVal;
  VariantClear(&value);
  return text;
}

// Any failure to create the enumerator, or a CreateClassEnumerator result other than S_OK (it
// gives S_FALSE for an empty category), yields an empty list, which the unregistration test counts
// on.
std::vector<Device> VideoInputDevices() {
  std::vector<Device> devices;
  Ref<ICreateDevEnum> enumerator;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICreateDevEnum, enumerator.PutVoid()),
            S_OK);
  // The failed creation is already recorded by the EXPECT above; returning here avoids calling
  // through a null enumerator.
  if (!enumerator) return devices;
  Ref<IEnumMoniker> monikers;
  if (enumerator->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) !=
      S_OK) {
    return devices;
  }
  for (;;) {
    // A fresh Device on each pass, so the moniker slot that Put() fills starts empty.
    Device device;
    ULONG fetched = 0;
    // Ends at the end of the enumeration (S_FALSE) or on any error; fetched is checked as well, so
    // no empty moniker is stored.
    if (monikers->Next(1, device.moniker.Put(), &fetched) != S_OK || fetched != 1) break;
    Ref<IPropertyBag> bag;
    // A device whose bag cannot be bound is still kept, with empty strings, so the count check in
    // the tests still sees it.
    if (SUCCEEDED(
            device.moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()))) {
      device.name = BagString(bag.Get(), L"FriendlyName");
      device.clsid = BagString(bag.Get(), L"CLSID");
    }
    devices.push_back(std::move(device));
  }
  return devices;
}

// Gives the braced text form that the CLSID property holds; 64 characters leave room for the 38 of
// the form plus its terminator.
std::wstring GuidText(REFGUID guid) {
  WCHAR text[64] = {};
  StringFromGUID2(guid, text, 64);
  return text;
}

using RegistrationTest = FilterTest;

TEST_F(RegistrationTest, FilterIsAVideoInputDeviceWithOneCaptureOutputPinOfRgb24) {
  std::vector<Device> devices = VideoInputDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, kFriendlyName);
  EXPECT_EQ(devices[0].clsid, GuidText(CLSID_Vireo));

  Ref<IBaseFilter> filter;
  ASSERT_EQ(devices[0].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()),
            S_OK);
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Vireo);

  // Exactly one pin: an output named "Out" of category capture.
  Ref<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Put()), S_OK);
  std::vector<Ref<IPin>> all;
  // Collects every pin, not just the first, so that a second pin would fail the count check.
  for (;;) {
    Ref<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, pin.Put(), &fetched) != S_OK) break;
    all.push_back(std::move(pin));
  }
  ASSERT_EQ(all.size(), 1u);
  IPin* pin = all[0].Get();
  PIN_DIRECTION direction = PINDIR_INPUT;
  ASSERT_EQ(pin->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Out");
  // QueryPinInfo adds a reference to the owning filter, which must be released here.
  if (info.pFilter != nullptr) info.pFilter->Release();

  Ref<IKsPropertySet> properties = Query<IKsPropertySet>(pin, IID_IKsPropertySet);
  ASSERT_TRUE(properties);
  GUID category = GUID_NULL;
  DWORD returned = 0;
  ASSERT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                            sizeof(category), &returned),
            S_OK);
  EXPECT_EQ(category, PIN_CATEGORY_CAPTURE);
  // The property must fill the whole GUID, not just part of it.
  EXPECT_EQ(returned, sizeof(GUID));

  // Its types: RGB24 video, the three sizes in size-index order.
  Ref<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(types.Put()), S_OK);
  // Expected in size-index order: index 0 is 2048 wide, 1 is 1024, 2 is 640.
  const LONG widths[] = {2048, 1024, 640};
  for (LONG width : widths) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(types->Next(1, &type, &fetched), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_RGB24);
    EXPECT_EQ(Header(*type).biWidth, width);
    // Each type Next hands out belongs to the caller and is freed here.
    FreeTaskType(type);
  }
  AM_MEDIA_TYPE* past = nullptr;
  ULONG fetched = 0;
  // After the three sizes the enumerator reports S_FALSE and fetches nothing.
  EXPECT_EQ(types->Next(1, &past, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(RegistrationTest, ClassIsCreatableAndIsRegisteredAsAnInProcessServerOfTheModule) {
  Ref<IUnknown> object;
  ASSERT_EQ(
      CoCreateInstance(CLSID_Vireo, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
      S_OK);
  EXPECT_TRUE(Query<IVireo>(object.Get(), IID_IVireo));

  const std::string key = "CLSID\\{C47E22DC-E6DC-4CF0-995D-71B2E1E1CFC2}\\InprocServer32";
  char path[1024] = {};
  // size is in and out: bytes available on entry, bytes written on return; it is set again before
  // the second query.
  DWORD size = sizeof(path);
  HKEY server = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server), ERROR_SUCCESS);
  EXPECT_EQ(
      RegQueryValueExA(server, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size),
      ERROR_SUCCESS);
  char model[32] = {};
  size = sizeof(model);
  EXPECT_EQ(RegQueryValueExA(server, "ThreadingModel", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(model), &size),
            ERROR_SUCCESS);
  RegCloseKey(server);
  char expected[1024] = {};
  // The registered path is compared with the module path resolved to its absolute form.
  ASSERT_NE(realpath(VIREO_AX_PATH, expected), nullptr);
  EXPECT_STREQ(path, expected);
  EXPECT_STREQ(model, "Both");
}

TEST_F(RegistrationTest, UnregistrationRemovesExactlyWhatRegistrationAdded) {
  // Unregistering first makes before the registry without the module, whatever state the test
  // started in.
  ASSERT_EQ(CallModuleExport("DllUnregisterServer"), S_OK);
  const std::map<std::string, std::string> before = DumpClassesRoot();
  EXPECT_TRUE(VideoInputDevices().empty());
  Ref<IUnknown> object;
  EXPECT_EQ(
      CoCreateInstance(CLSID_Vireo, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.PutVoid()),
      REGDB_E_CLASSNOTREG);

  ASSERT_EQ(CallModuleExport("DllRegisterServer"), S_OK);
  const std::map<std::string, std::string> registered = DumpClassesRoot();
  // Registration must add entries to HKEY_CLASSES_ROOT.
  EXPECT_GT(registered.size(), before.size());
  // Registering again replaces, it does not add.
  ASSERT_EQ(CallModuleExport("DllRegisterServer"), S_OK);
  EXPECT_EQ(DumpClassesRoot(), registered);

  ASSERT_EQ(CallModuleExport("DllUnregisterServer"), S_OK);
  // Comparing whole snapshots shows that nothing registration added is left and nothing that was
  // there before is gone.
  EXPECT_EQ(DumpClassesRoot(), before);
  EXPECT_TRUE(VideoInputDevices().empty());

  // Ends registered, the state the other two tests in this file expect.
  ASSERT_EQ(CallModuleExport("DllRegisterServer"), S_OK);
  EXPECT_EQ(VideoInputDevices().size(), 1u);
}

}  // namespace
}  // namespace vireo::dshow_test
