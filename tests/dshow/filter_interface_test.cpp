// The filter's and the pin's interfaces without a running stream: IVireo
// through the filter and through the pin, the property page lists and flags,
// media type negotiation, IAMStreamConfig, IKsPropertySet, and the settings
// a filter instance leaves for the next.
#include <dshow.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/dshow/filter_fixture.h"
#include "vireo/testing/com_testing.h"

namespace vireo::dshow_test {
namespace {

// Each test gets a new filter, its output pin, IVireo from both the filter and the pin, and the
// pin's IAMStreamConfig. The tests set a value through one interface and read it through another.
class FilterInterfaceTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    filter_ = CreateFilter();
    ASSERT_TRUE(filter_);
    pin_ = OutputPin(filter_.Get());
    ASSERT_TRUE(pin_);
    filterVireo_ = Query<IVireo>(filter_.Get(), IID_IVireo);
    pinVireo_ = Query<IVireo>(pin_.Get(), IID_IVireo);
    config_ = Query<IAMStreamConfig>(pin_.Get(), IID_IAMStreamConfig);
    ASSERT_TRUE(filterVireo_);
    ASSERT_TRUE(pinVireo_);
    ASSERT_TRUE(config_);
  }
  // References are released in the reverse order of SetUp, before the base TearDown stops and
  // releases the graph.
  void TearDown() override {
    config_.Reset();
    pinVireo_.Reset();
    filterVireo_.Reset();
    pin_.Reset();
    filter_.Reset();
    FilterTest::TearDown();
  }

  // The -1 stays in place if the call fails, which no test expects as a size.
  INT PinSize() {
    INT size = -1;
    EXPECT_EQ(pinVireo_->GetVideoSize(&size), S_OK);
    return size;
  }

  // Width of the format IAMStreamConfig reports (the connection's while
  // connected).
  LONG ConnectedWidth() {
    // Returns -1 when GetFormat fails. The task-allocated type is freed before the width is
    // returned.
    AM_MEDIA_TYPE* current = nullptr;
    if (config_->GetFormat(&current) != S_OK) return -1;
    const LONG width = Header(*current).biWidth;
    FreeTaskType(current);
    return width;
  }

  // A REG_DWORD under HKEY_CURRENT_USER, or 0xFFFFFFFF when missing.
  static DWORD StoredDword(LPCSTR keyName, LPCSTR name) {
    DWORD value = 0xFFFFFFFF;
    DWORD size = sizeof(value);
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
      value = 0xFFFFFFFF;
    }
    RegCloseKey(key);
    return value;
  }

  Ref<IBaseFilter> filter_;
  Ref<IPin> pin_;
  Ref<IVireo> filterVireo_;
  Ref<IVireo> pinVireo_;
  Ref<IAMStreamConfig> config_;
};

TEST_F(FilterInterfaceTest, FilterAndPinEachHaveTheirOwnControlInterface) {
  // Pointers are compared as void* because the two interfaces are different objects.
  EXPECT_NE(static_cast<void*>(filterVireo_.Get()), static_cast<void*>(pinVireo_.Get()));
  // Both lead back to their own objects.
  Ref<IBaseFilter> again = Query<IBaseFilter>(filterVireo_.Get(), IID_IBaseFilter);
  // Querying IBaseFilter through the filter's IVireo returns the very pointer held in filter_.
  EXPECT_EQ(again.Get(), filter_.Get());
  Ref<IPin> pinAgain = Query<IPin>(pinVireo_.Get(), IID_IPin);
  EXPECT_EQ(pinAgain.Get(), pin_.Get());
  // A null out pointer is refused with E_POINTER by both QueryInterface implementations.
  EXPECT_EQ(filter_->QueryInterface(IID_IVireo, nullptr), E_POINTER);
  EXPECT_EQ(pin_->QueryInterface(IID_IVireo, nullptr), E_POINTER);

  Ref<IAMFilterMiscFlags> flags = Query<IAMFilterMiscFlags>(filter_.Get(), IID_IAMFilterMiscFlags);
  ASSERT_TRUE(flags);
  // Exactly the source flag and no other bit is reported.
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
}

TEST_F(FilterInterfaceTest, FilterNamesTheSettingsPageAndPinTheSizePage) {
  struct Case {
    IUnknown* object;
    GUID page;
  } cases[] = {{filter_.Get(), CLSID_SetupPage}, {pin_.Get(), CLSID_SizePropertyPage}};
  for (const Case& c : cases) {
    Ref<ISpecifyPropertyPages> pages =
        Query<ISpecifyPropertyPages>(c.object, IID_ISpecifyPropertyPages);
    ASSERT_TRUE(pages);
    // GetPages allocates pElems in task memory, so the caller frees it.
    CAUUID list{};
    ASSERT_EQ(pages->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_EQ(list.pElems[0], c.page);
    CoTaskMemFree(list.pElems);
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
  }
}

TEST_F(FilterInterfaceTest, OutOfMemoryGivesAnEmptyPageListAndNoFormat) {
  for (IUnknown* object :
       {static_cast<IUnknown*>(filter_.Get()), static_cast<IUnknown*>(pin_.Get())}) {
    Ref<ISpecifyPropertyPages> pages =
        Query<ISpecifyPropertyPages>(object, IID_ISpecifyPropertyPages);
    ASSERT_TRUE(pages);
    // The list starts with a nonzero count and a pointer into itself, so the test can see GetPages
    // overwrite both on failure.
    CAUUID list{7, reinterpret_cast<GUID*>(&list)};
    // The allocation hook is armed just before the call and set back to 0 right after, so nothing
    // else in the test is affected.
    vireo::testing::FailNextTaskAllocations(1);
    EXPECT_EQ(pages->GetPages(&list), E_OUTOFMEMORY);
    vireo::testing::FailNextTaskAllocations(0);
    // No count beside a missing array.
    EXPECT_EQ(list.cElems, 0u);
    EXPECT_EQ(list.pElems, nullptr);
  }
  AM_MEDIA_TYPE* type = nullptr;
  vireo::testing::FailNextTaskAllocations(1);
  // GetFormat reports E_OUTOFMEMORY under the same hook.
  EXPECT_EQ(config_->GetFormat(&type), E_OUTOFMEMORY);
  vireo::testing::FailNextTaskAllocations(0);
}

// The interface's binary layout: the methods sit in the contract's slots
// (3 IUnknown methods, then 26 in a fixed order) for callers built apart.
TEST_F(FilterInterfaceTest, ControlInterfaceMethodsSitInTheirContractSlots) {
  for (IVireo* vireo : {filterVireo_.Get(), pinVireo_.Get()}) {
    // Reads the vtable directly. Slots 0 to 2 hold QueryInterface, AddRef and Release, so slot 3
    // is the first IVireo method. Each slot is cast to a function taking the object as its first
    // argument.
    void** table = *reinterpret_cast<void***>(vireo);
    auto byteSetter = [&](int slot) {
      return reinterpret_cast<HRESULT (*)(IVireo*, BYTE)>(table[slot]);
    };
    auto flagSetter = [&](int slot) {
      return reinterpret_cast<HRESULT (*)(IVireo*, BOOL)>(table[slot]);
    };
    auto flagGetter = [&](int slot) {
      return reinterpret_cast<HRESULT (*)(IVireo*, BOOL*)>(table[slot]);
    };
    // Writes go through raw slots and reads through the named getters on pinVireo_, so matching
    // values show that each slot holds the method its comment names.
    ASSERT_EQ(byteSetter(12)(vireo, 123), S_OK);  // SetGamma
    ASSERT_EQ(byteSetter(14)(vireo, 12), S_OK);   // SetContrast
    ASSERT_EQ(flagSetter(27)(vireo, 0), S_OK);    // SetHFlip
    ASSERT_EQ(flagSetter(18)(vireo, 1), S_OK);    // SetMonoMode
    ASSERT_EQ(flagSetter(21)(vireo, 0), S_OK);    // SetPowerFrequency
    // The starting values differ from the expected results, so an out parameter left unwritten
    // fails its check.
    BYTE gamma = 0, contrast = 0, group = 9;
    BOOL hflip = -1, mono = -1, fifty = -1;
    pinVireo_->GetGamma(&gamma);
    pinVireo_->GetContrast(&contrast);
    pinVireo_->GetHFlip(&hflip);
    pinVireo_->GetMonoMode(&mono);
    EXPECT_EQ(gamma, 123);
    EXPECT_EQ(contrast, 12);
    EXPECT_EQ(hflip, 0);
    EXPECT_EQ(mono, 1);
    EXPECT_EQ(flagGetter(22)(vireo, &fifty), S_OK);  // GetPowerFrequency
    EXPECT_EQ(fifty, 0);
    EXPECT_EQ(reinterpret_cast<HRESULT (*)(IVireo*, BYTE*)>(table[25])(vireo, &group),
              S_OK);  // GetParameterGroup
    EXPECT_EQ(group, 0);
    INT size = -1;
    // Size 1 is the default because SetUp cleared the stored settings.
    EXPECT_EQ(reinterpret_cast<HRESULT (*)(IVireo*, INT*)>(table[3])(vireo, &size), S_OK);
    EXPECT_EQ(size, 1);  // GetVideoSize
    DWORD rowTime = 99;
    EXPECT_EQ(reinterpret_cast<HRESULT (*)(IVireo*, DWORD*)>(table[28])(vireo, &rowTime), S_OK);
    // GetRowTime: SetPowerFrequency computed the timing of 1024 x 768 at
    // normal speed, camera closed or not.
    EXPECT_EQ(rowTime, 85u);
    // Power frequency goes back to 1, so the pin's pass starts from the same state as the filter's
    // pass.
    flagSetter(21)(vireo, 1);
  }
}

// Every getter with each of its out pointers null in turn: the filter says
// E_POINTER, the pin E_FAIL, and neither writes the pointers it was given.
TEST_F(FilterInterfaceTest, NullOutPointersGiveEPointerFromFilterAndEFailFromPin) {
  using Getter = std::function<HRESULT(IVireo*, int nullIndex)>;
  struct Case {
    const char* name;
    int pointers;
    Getter call;
  };
  static BOOL flag;
  static BYTE b1, b2, b3;
  static WORD w1, w2;
  static INT size;
  static DWORD rowTime;
  // pick passes the real pointer except at nullIndex, so each run nulls exactly one parameter.
  // GetWhiteBalance therefore runs four times, with its first, second, third and then fourth
  // pointer null.
  auto pick = [](auto* p, int index, int nullIndex) { return index == nullIndex ? nullptr : p; };
  const Case cases[] = {
      {"GetVideoSize", 1, [&](IVireo* v, int n) { return v->GetVideoSize(pick(&size, 0, n)); }},
      {"GetWhiteBalance", 4,
       [&](IVireo* v, int n) {
         return v->GetWhiteBalance(pick(&flag, 0, n), pick(&b1, 1, n), pick(&b2, 2, n),
                                   pick(&b3, 3, n));
       }},
      {"GetExposure", 4,
       [&](IVireo* v, int n) {
         return v->GetExposure(pick(&flag, 0, n), pick(&b1, 1, n), pick(&w1, 2, n),
                               pick(&w2, 3, n));
       }},
      {"GetSpeed", 1, [&](IVireo* v, int n) { return v->GetSpeed(pick(&b1, 0, n)); }},
      {"GetGamma", 1, [&](IVireo* v, int n) { return v->GetGamma(pick(&b1, 0, n)); }},
      {"GetContrast", 1, [&](IVireo* v, int n) { return v->GetContrast(pick(&b1, 0, n)); }},
      {"GetSaturation", 2,
       [&](IVireo* v, int n) { return v->GetSaturation(pick(&flag, 0, n), pick(&b1, 1, n)); }},
      {"GetMonoMode", 1, [&](IVireo* v, int n) { return v->GetMonoMode(pick(&flag, 0, n)); }},
      {"GetVFlip", 1, [&](IVireo* v, int n) { return v->GetVFlip(pick(&flag, 0, n)); }},
      {"GetPowerFrequency", 1,
       [&](IVireo* v, int n) { return v->GetPowerFrequency(pick(&flag, 0, n)); }},
      {"GetParameterGroup", 1,
       [&](IVireo* v, int n) { return v->GetParameterGroup(pick(&b1, 0, n)); }},
      {"GetHFlip", 1, [&](IVireo* v, int n) { return v->GetHFlip(pick(&flag, 0, n)); }},
      {"GetRowTime", 1, [&](IVireo* v, int n) { return v->GetRowTime(pick(&rowTime, 0, n)); }},
  };
  for (const Case& c : cases) {
    for (int n = 0; n < c.pointers; ++n) {
      // The starting values are set again before every filter/pin pair, so a write by either call
      // shows up.
      flag = 0x5A5A5A5A;
      b1 = b2 = b3 = 0xA5;
      w1 = w2 = 0xBEEF;
      size = 77;
      rowTime = 0xDEAD;
      EXPECT_EQ(c.call(filterVireo_.Get(), n), E_POINTER) << c.name << " pointer " << n;
      EXPECT_EQ(c.call(pinVireo_.Get(), n), E_FAIL) << c.name << " pointer " << n;
      EXPECT_EQ(flag, 0x5A5A5A5A) << c.name;
      // One AND covers all three bytes: it stays 0xA5 only if no byte lost a bit of the value set
      // above. The word check below works the same way.
      EXPECT_EQ(b1 & b2 & b3, 0xA5) << c.name;
      EXPECT_EQ(w1 & w2, 0xBEEF) << c.name;
      EXPECT_EQ(size, 77) << c.name;
      EXPECT_EQ(rowTime, 0xDEADu) << c.name;
    }
  }
}

// What a setter stores through the filter is what the pin reports, and the
// other way round.
TEST_F(FilterInterfaceTest, SettersThroughEitherInterfaceReachTheOneCamera) {
  // Round 0 writes through the filter and reads through the pin, and round 1 does the reverse.
  for (int round = 0; round < 2; ++round) {
    IVireo* writer = round == 0 ? filterVireo_.Get() : pinVireo_.Get();
    IVireo* reader = round == 0 ? pinVireo_.Get() : filterVireo_.Get();
    // k shifts every value by the round (gamma 150, then 151) and flips the booleans (1 - k), so
    // round 1 cannot pass on values left by round 0.
    const BYTE k = static_cast<BYTE>(round);
    EXPECT_EQ(writer->SetWhiteBalance(0, 70 + k, 80 + k, 90 + k), S_OK);
    EXPECT_EQ(writer->SetExposure(0, 120 + k, 700 + k, 30 + k), S_OK);
    EXPECT_EQ(writer->SetSpeed(1 - k), S_OK);
    EXPECT_EQ(writer->SetGamma(150 + k), S_OK);
    EXPECT_EQ(writer->SetContrast(40 + k), S_OK);
    EXPECT_EQ(writer->SetSaturation(k, 110 + k), S_OK);
    EXPECT_EQ(writer->SetMonoMode(1 - k), S_OK);
    EXPECT_EQ(writer->SetVFlip(k), S_OK);
    EXPECT_EQ(writer->SetHFlip(k), S_OK);
    EXPECT_EQ(writer->SetPowerFrequency(k), S_OK);

    // flag2 keeps HFlip apart from VFlip, because both are read before either is compared.
    BOOL flag = -1, flag2 = -1;
    BYTE r = 0, g = 0, b = 0, target = 0, byte = 0;
    WORD exposure = 0, gain = 0;
    ASSERT_EQ(reader->GetWhiteBalance(&flag, &r, &g, &b), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(r, 70 + k);
    EXPECT_EQ(g, 80 + k);
    EXPECT_EQ(b, 90 + k);
    ASSERT_EQ(reader->GetExposure(&flag, &target, &exposure, &gain), S_OK);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(target, 120 + k);
    EXPECT_EQ(exposure, 700 + k);
    EXPECT_EQ(gain, 30 + k);
    ASSERT_EQ(reader->GetSpeed(&byte), S_OK);
    EXPECT_EQ(byte, 1 - k);
    ASSERT_EQ(reader->GetGamma(&byte), S_OK);
    EXPECT_EQ(byte, 150 + k);
    ASSERT_EQ(reader->GetContrast(&byte), S_OK);
    EXPECT_EQ(byte, 40 + k);
    ASSERT_EQ(reader->GetSaturation(&flag, &byte), S_OK);
    EXPECT_EQ(flag, k);
    EXPECT_EQ(byte, 110 + k);
    ASSERT_EQ(reader->GetMonoMode(&flag), S_OK);
    EXPECT_EQ(flag, 1 - k);
    ASSERT_EQ(reader->GetVFlip(&flag), S_OK);
    ASSERT_EQ(reader->GetHFlip(&flag2), S_OK);
    EXPECT_EQ(flag, k);
    EXPECT_EQ(flag2, k);
    ASSERT_EQ(reader->GetPowerFrequency(&flag), S_OK);
    EXPECT_EQ(flag, k);
  }
}

TEST_F(FilterInterfaceTest, VideoSizeChangesOnlyWhileUnconnectedAndInRange) {
  ASSERT_EQ(PinSize(), 1);  // the default size
  EXPECT_EQ(pinVireo_->SetVideoSize(2), S_OK);
  EXPECT_EQ(PinSize(), 2);
  // The sizes used here are 0, 1 and 2, and 3 and -1 lie just outside that range.
  for (INT bad : {3, -1}) {
    EXPECT_EQ(pinVireo_->SetVideoSize(bad), E_INVALIDARG) << bad;
    // The filter hides the pin's answer.
    EXPECT_EQ(filterVireo_->SetVideoSize(bad), S_OK) << bad;
    EXPECT_EQ(PinSize(), 2);
  }
  // Through the filter, a valid size does take effect.
  EXPECT_EQ(filterVireo_->SetVideoSize(0), S_OK);
  EXPECT_EQ(PinSize(), 0);

  // Default negotiation connects at size 0 here, that is 2048 x 1536.
  BuildGraph(filter_.Get());
  ASSERT_EQ(Connect(pin_.Get()), S_OK);
  // While connected, the pin refuses a size change, the filter still answers S_OK, and the size
  // stays 0.
  EXPECT_EQ(pinVireo_->SetVideoSize(1), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(filterVireo_->SetVideoSize(1), S_OK);
  INT size = -1;
  EXPECT_EQ(filterVireo_->GetVideoSize(&size), S_OK);
  EXPECT_EQ(size, 0);

  ASSERT_EQ(graph_->Disconnect(pin_.Get()), S_OK);
  // After the output pin is disconnected, size changes are accepted again.
  EXPECT_EQ(pinVireo_->SetVideoSize(1), S_OK);
  EXPECT_EQ(PinSize(), 1);
}

TEST_F(FilterInterfaceTest, CheckAcceptsEitherRowOrderButSetRefusesTopDown) {
  ASSERT_EQ(PinSize(), 1);
  OwnedType topDown;
  // Same 1024 x 768 frame with opposite row order. otherSize is the 2048 x 1536 frame, which
  // QueryAccept answers with S_FALSE while size 1 is selected.
  MakeRgb24(topDown, 1024, -768);
  OwnedType bottomUp;
  MakeRgb24(bottomUp, 1024, 768);
  OwnedType otherSize;
  MakeRgb24(otherSize, 2048, 1536);
  EXPECT_EQ(pin_->QueryAccept(topDown.Get()), S_OK);
  EXPECT_EQ(pin_->QueryAccept(bottomUp.Get()), S_OK);
  EXPECT_EQ(pin_->QueryAccept(otherSize.Get()), S_FALSE);

  // A connection with the top-down type passes the check and then fails
  // when the pin is asked to take it.
  BuildGraph(filter_.Get());
  Ref<IPin> input = GrabberInput();
  // ConnectDirect offers exactly this type. After the refusal the pin reports that it is not
  // connected.
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(pin_.Get(), input.Get(), topDown.Get())));
  Ref<IPin> peer;
  EXPECT_EQ(pin_->ConnectedTo(peer.Put()), VFW_E_NOT_CONNECTED);
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(pin_.Get(), input.Get(), otherSize.Get())));

  ASSERT_EQ(graph_->ConnectDirect(pin_.Get(), input.Get(), bottomUp.Get()), S_OK);
  AM_MEDIA_TYPE connected{};
  // ConnectionMediaType fills the caller's struct and allocates only the format block, which is
  // freed below.
  ASSERT_EQ(pin_->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(Header(connected).biHeight, 768);
  CoTaskMemFree(connected.pbFormat);
}

TEST_F(FilterInterfaceTest, MediaTypesEndAfterThreeAndAreTheDocumentedFormats) {
  struct Expected {
    LONG width, height;
    DWORD bytes;
  } expected[] = {{2048, 1536, 9437184}, {1024, 768, 2359296}, {640, 480, 921600}};
  Ref<IEnumMediaTypes> types;
  ASSERT_EQ(pin_->EnumMediaTypes(types.Put()), S_OK);
  for (const Expected& e : expected) {
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
    EXPECT_EQ(type->formattype, FORMAT_VideoInfo);
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_FALSE(type->bTemporalCompression);
    EXPECT_EQ(type->lSampleSize, e.bytes);
    ASSERT_EQ(type->cbFormat, sizeof(VIDEOINFOHEADER));
    const VIDEOINFOHEADER* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(info->AvgTimePerFrame, 0);
    EXPECT_EQ(info->dwBitRate, 0u);
    EXPECT_EQ(info->rcSource.right, 0);
    const BITMAPINFOHEADER& h = info->bmiHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, e.width);
    EXPECT_EQ(h.biHeight, e.height);  // bottom-up
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(h.biSizeImage, e.bytes);
    FreeTaskType(type);
  }
  // Position 3 is past the end.
  AM_MEDIA_TYPE* past = nullptr;
  // fetched starts at 7, so the test can see that Next wrote 0.
  ULONG fetched = 7;
  EXPECT_EQ(types->Next(1, &past, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // The same boundaries through IAMStreamConfig: index 3 and index -1.
  AM_MEDIA_TYPE* type = nullptr;
  // GetStreamCaps uses the same three indices. Index 3 gives S_FALSE like the enumerator's end, a
  // negative index is invalid, and neither call writes type.
  EXPECT_EQ(config_->GetStreamCaps(3, &type, nullptr), S_FALSE);
  EXPECT_EQ(config_->GetStreamCaps(-1, &type, nullptr), E_INVALIDARG);
  EXPECT_EQ(type, nullptr);
}

TEST_F(FilterInterfaceTest, StreamCapsReportSizesIntervalsAndBitRates) {
  int count = 0, capsSize = 0;
  EXPECT_EQ(config_->GetNumberOfCapabilities(&count, &capsSize), S_OK);
  EXPECT_EQ(count, 3);
  // 128 bytes is sizeof(VIDEO_STREAM_CONFIG_CAPS). With both out pointers null the call still
  // succeeds.
  EXPECT_EQ(capsSize, 128);
  EXPECT_EQ(config_->GetNumberOfCapabilities(nullptr, nullptr), S_OK);

  // Each minimum is the frame's bytes x 8, for example 921,600 x 8 = 7,372,800, and each maximum
  // is 30 times the minimum: 221,184,000.
  struct Expected {
    int index;
    LONG width, height;
    LONG minBits, maxBits;
  } cases[] = {
      {2, 640, 480, 7372800, 221184000},
      {1, 1024, 768, 18874368, 566231040},
      // 9,437,184 bytes x 240 does not fit the signed field: the largest value.
      {0, 2048, 1536, 75497472, 0x7FFFFFFF},
  };
  for (const Expected& e : cases) {
    // An unaligned buffer, as a caller may pass.
    BYTE buffer[129];
    // 0xCC makes unwritten bytes visible. The 129-byte buffer leaves exactly 128 bytes after the
    // one-byte offset, and memcpy reads them out without an unaligned access.
    std::memset(buffer, 0xCC, sizeof(buffer));
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config_->GetStreamCaps(e.index, &type, buffer + 1), S_OK);
    VIDEO_STREAM_CONFIG_CAPS caps;
    std::memcpy(&caps, buffer + 1, sizeof(caps));
    EXPECT_EQ(caps.guid, FORMAT_VideoInfo);
    EXPECT_EQ(caps.VideoStandard, 0u);
    // All five sizes equal the format's own size, so no cropping or scaling range is offered.
    for (const SIZE& s : {caps.InputSize, caps.MinCroppingSize, caps.MaxCroppingSize,
                          caps.MinOutputSize, caps.MaxOutputSize}) {
      EXPECT_EQ(s.cx, e.width);
      EXPECT_EQ(s.cy, e.height);
    }
    EXPECT_EQ(caps.CropGranularityX, 0);
    EXPECT_EQ(caps.OutputGranularityX, 0);
    EXPECT_EQ(caps.MinFrameInterval, 1);
    EXPECT_EQ(caps.MaxFrameInterval, 30);
    EXPECT_EQ(caps.MinBitsPerSecond, e.minBits);
    EXPECT_EQ(caps.MaxBitsPerSecond, e.maxBits);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(Header(*type).biWidth, e.width);
    FreeTaskType(type);
  }
}

TEST_F(FilterInterfaceTest, SetFormatValidatesTheType) {
  EXPECT_EQ(config_->SetFormat(nullptr), E_POINTER);
  struct Case {
    const char* name;
    LONG width, height;
    void (*spoil)(OwnedType&);
  } cases[] = {
      {"top-down", 640, -480, [](OwnedType&) {}},
      {"odd size", 800, 600, [](OwnedType&) {}},
      {"not video", 640, 480, [](OwnedType& t) { t.mt.majortype = MEDIATYPE_Audio; }},
      {"not RGB24", 640, 480, [](OwnedType& t) { t.mt.subtype = MEDIASUBTYPE_RGB32; }},
      {"variable size", 640, 480, [](OwnedType& t) { t.mt.bFixedSizeSamples = FALSE; }},
      {"no format", 640, 480,
       [](OwnedType& t) {
         t.mt.pbFormat = nullptr;
         t.mt.cbFormat = 0;
       }},
      {"short format", 640, 480, [](OwnedType& t) { t.mt.cbFormat = 40; }},
  };
  for (const Case& c : cases) {
    OwnedType type;
    MakeRgb24(type, c.width, c.height);
    c.spoil(type);
    EXPECT_EQ(config_->SetFormat(type.Get()), E_INVALIDARG) << c.name;
    // A refused type leaves the size at its default of 1.
    EXPECT_EQ(PinSize(), 1) << c.name;
  }
}

TEST_F(FilterInterfaceTest, SetFormatUnconnectedFixesTheNextConnection) {
  OwnedType small;
  MakeRgb24(small, 640, 480);
  // 640 x 480 selects size 2.
  ASSERT_EQ(config_->SetFormat(small.Get()), S_OK);
  EXPECT_EQ(PinSize(), 2);
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config_->GetFormat(&current), S_OK);
  EXPECT_EQ(Header(*current).biWidth, 640);
  FreeTaskType(current);
  EXPECT_EQ(config_->GetFormat(nullptr), E_POINTER);

  BuildGraph(filter_.Get());
  ASSERT_EQ(Connect(pin_.Get()), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(pin_->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(Header(connected).biWidth, 640);
  EXPECT_EQ(Header(connected).biHeight, 480);
  CoTaskMemFree(connected.pbFormat);

  // Connected and stopped: accepted, but the connection keeps its size.
  OwnedType large;
  MakeRgb24(large, 2048, 1536);
  EXPECT_EQ(config_->SetFormat(large.Get()), S_OK);
  // PinSize also stays 2, so the stored size did not take the 2048 type either.
  EXPECT_EQ(PinSize(), 2);
  ASSERT_EQ(config_->GetFormat(&current), S_OK);
  EXPECT_EQ(Header(*current).biWidth, 640);
  FreeTaskType(current);

  // The size stays fixed for the next connection.
  ASSERT_EQ(graph_->Disconnect(pin_.Get()), S_OK);
  Ref<IPin> input = GrabberInput();
  graph_->Disconnect(input.Get());
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(pin_.Get(), input.Get(), large.Get())));
  ASSERT_EQ(Connect(pin_.Get()), S_OK);
  ASSERT_EQ(pin_->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(Header(connected).biWidth, 640);
  CoTaskMemFree(connected.pbFormat);
}

TEST_F(FilterInterfaceTest, PinCategoryPropertyNeedsSixteenBytes) {
  Ref<IKsPropertySet> properties = Query<IKsPropertySet>(pin_.Get(), IID_IKsPropertySet);
  ASSERT_TRUE(properties);
  BYTE data[16];
  std::memset(data, 0xEE, sizeof(data));
  DWORD returned = 0;
  // 15 bytes is one short of a GUID. The call fails with E_UNEXPECTED, still reports the 16 bytes
  // needed, and leaves data untouched.
  EXPECT_EQ(
      properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, data, 15, &returned),
      E_UNEXPECTED);
  EXPECT_EQ(returned, 16u);
  EXPECT_EQ(data[0], 0xEE);

  returned = 0;
  // A null buffer of size 0 is a size query, which succeeds and reports 16.
  EXPECT_EQ(
      properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, &returned),
      S_OK);
  EXPECT_EQ(returned, 16u);
  // Without a returned pointer, a size query has nowhere to answer, but a read into a full 16-byte
  // buffer still succeeds.
  EXPECT_EQ(
      properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, nullptr, 0, nullptr),
      E_POINTER);
  EXPECT_EQ(
      properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, data, 16, nullptr),
      S_OK);
  EXPECT_EQ(std::memcmp(data, &PIN_CATEGORY_CAPTURE, 16), 0);
  // FORMAT_VideoInfo stands in for an unknown property set.
  EXPECT_EQ(
      properties->Get(FORMAT_VideoInfo, AMPROPERTY_PIN_CATEGORY, nullptr, 0, data, 16, &returned),
      E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(
      properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, nullptr, 0, data, 16, &returned),
      E_PROP_ID_UNSUPPORTED);

  DWORD support = 0;
  EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, &support), S_OK);
  // Get is the only support bit reported, and Set below returns E_NOTIMPL.
  EXPECT_EQ(support, static_cast<DWORD>(KSPROPERTY_SUPPORT_GET));
  EXPECT_EQ(properties->QuerySupported(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, &support),
            E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(properties->Set(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, data, 16),
            E_NOTIMPL);
}

TEST_F(FilterInterfaceTest, SettingsLeftByOneFilterAreLoadedByTheNext) {
  ASSERT_EQ(filterVireo_->SetGamma(150), S_OK);
  ASSERT_EQ(filterVireo_->SetContrast(45), S_OK);
  ASSERT_EQ(filterVireo_->SetExposure(0, 120, 900, 33), S_OK);
  ASSERT_EQ(filterVireo_->SetHFlip(0), S_OK);
  // Size goes through the pin and everything else through the filter. All of it comes back through
  // the new filter's single IVireo.
  ASSERT_EQ(pinVireo_->SetVideoSize(2), S_OK);
  // Releasing the last reference destroys the filter, which saves.
  config_.Reset();
  pinVireo_.Reset();
  filterVireo_.Reset();
  pin_.Reset();
  filter_.Reset();

  // ClearSettings is not called between the two filters, so the new filter finds what the first
  // stored under HKEY_CURRENT_USER.
  Ref<IBaseFilter> next = CreateFilter();
  Ref<IVireo> vireo = Query<IVireo>(next.Get(), IID_IVireo);
  ASSERT_TRUE(vireo);
  BYTE gamma = 0, contrast = 0, target = 0;
  BOOL autoExposure = -1, hflip = -1;
  WORD exposure = 0, gain = 0;
  INT size = -1;
  vireo->GetGamma(&gamma);
  vireo->GetContrast(&contrast);
  vireo->GetExposure(&autoExposure, &target, &exposure, &gain);
  vireo->GetHFlip(&hflip);
  vireo->GetVideoSize(&size);
  EXPECT_EQ(gamma, 150);
  EXPECT_EQ(contrast, 45);
  EXPECT_EQ(autoExposure, 0);
  EXPECT_EQ(target, 120);
  EXPECT_EQ(exposure, 900);
  EXPECT_EQ(gain, 33);
  EXPECT_EQ(hflip, 0);
  EXPECT_EQ(size, 2);
}

TEST_F(FilterInterfaceTest, ParameterGroupSwitchLoadsTheOtherGroupOnly) {
  // Group A is stored with the defaults (gamma 100), group B with gamma 80.
  ASSERT_EQ(filterVireo_->SaveSettings(), S_OK);
  ASSERT_EQ(filterVireo_->SetParameterGroup(1), S_OK);
  ASSERT_EQ(filterVireo_->SetGamma(80), S_OK);
  ASSERT_EQ(filterVireo_->SaveSettings(), S_OK);
  // The switch back to 0 loads group A's stored values, which is why gamma reads 100 and not 80.
  ASSERT_EQ(filterVireo_->SetParameterGroup(0), S_OK);
  BYTE gamma = 0, group = 9;
  filterVireo_->GetGamma(&gamma);
  EXPECT_EQ(gamma, 100);

  // An unsaved change survives a switch to the group already active ...
  ASSERT_EQ(filterVireo_->SetGamma(170), S_OK);
  ASSERT_EQ(filterVireo_->SetParameterGroup(0), S_OK);
  filterVireo_->GetGamma(&gamma);
  EXPECT_EQ(gamma, 170);
  // ... and is replaced by a switch to another one.
  ASSERT_EQ(pinVireo_->SetParameterGroup(1), S_OK);
  filterVireo_->GetGamma(&gamma);
  filterVireo_->GetParameterGroup(&group);
  EXPECT_EQ(gamma, 80);
  EXPECT_EQ(group, 1);
}

TEST_F(FilterInterfaceTest, GroupSwitchWhileConnectedKeepsTheConnectionAndSavesTheGroupsSize) {
  // Group A is stored with size 1, group B with size 2.
  ASSERT_EQ(filterVireo_->SaveSettings(), S_OK);
  ASSERT_EQ(filterVireo_->SetParameterGroup(1), S_OK);
  ASSERT_EQ(pinVireo_->SetVideoSize(2), S_OK);
  ASSERT_EQ(filterVireo_->SaveSettings(), S_OK);
  ASSERT_EQ(filterVireo_->SetParameterGroup(0), S_OK);
  ASSERT_EQ(PinSize(), 1);

  BuildGraph(filter_.Get());
  // Connected at the default size 1, which is 1024 wide.
  ASSERT_EQ(Connect(pin_.Get()), S_OK);
  ASSERT_EQ(filterVireo_->SetParameterGroup(1), S_OK);
  // The size reported is the one the user chose with the group; the
  // connection keeps its format until it is broken.
  EXPECT_EQ(PinSize(), 2);
  EXPECT_EQ(ConnectedWidth(), 1024);

  // SAVE stores the group's own size, not the connection's.
  ASSERT_EQ(filterVireo_->SaveSettings(), S_OK);
  // The dshowB key holds 2, although the live connection is still 1024 wide.
  EXPECT_EQ(StoredDword("Software\\Arvenza \\Vireo\\dshowB", "eVireoSize"), 2u);

  ASSERT_EQ(graph_->Disconnect(pin_.Get()), S_OK);
  // Disconnect acts on one pin, so both ends are broken before reconnecting.
  ASSERT_EQ(graph_->Disconnect(GrabberInput().Get()), S_OK);
  EXPECT_EQ(PinSize(), 2);
  // The next connection negotiates the group's size.
  ASSERT_EQ(Connect(pin_.Get()), S_OK);
  EXPECT_EQ(ConnectedWidth(), 640);
}

TEST_F(FilterInterfaceTest, ParameterGroupOutsideTheFourIsLimitedToGroupD) {
  // Group D is stored with gamma 60.
  ASSERT_EQ(filterVireo_->SetParameterGroup(3), S_OK);
  ASSERT_EQ(filterVireo_->SetGamma(60), S_OK);
  ASSERT_EQ(filterVireo_->SaveSettings(), S_OK);
  ASSERT_EQ(filterVireo_->SetParameterGroup(0), S_OK);

  // Both 4 and 255 end up as 3, the last of groups 0 to 3, and load group D's gamma 60.
  for (BYTE asked : {BYTE{4}, BYTE{255}}) {
    SCOPED_TRACE(static_cast<int>(asked));
    // Returning to group 0 each round makes the switch to 3 a real change, and only a real change
    // reloads the group's values.
    ASSERT_EQ(filterVireo_->SetParameterGroup(0), S_OK);
    ASSERT_EQ(pinVireo_->SetParameterGroup(asked), S_OK);
    BYTE group = 0, gamma = 0;
    filterVireo_->GetParameterGroup(&group);
    filterVireo_->GetGamma(&gamma);
    EXPECT_EQ(group, 3);
    EXPECT_EQ(gamma, 60);
  }

  // What is saved now comes back with the next filter: the active group is
  // stored as 3 and its values in group D's key.
  ASSERT_EQ(filterVireo_->SetGamma(75), S_OK);
  ASSERT_EQ(filterVireo_->SaveSettings(), S_OK);
  EXPECT_EQ(StoredDword("Software\\Arvenza \\Vireo\\dshow", "ParaTeam"), 3u);
  EXPECT_EQ(StoredDword("Software\\Arvenza \\Vireo\\dshowD", "Gamma"), 75u);
  // The first filter is still alive here. The second one gets group 3 and gamma 75 from what
  // SaveSettings just wrote.
  Ref<IBaseFilter> next = CreateFilter();
  Ref<IVireo> vireo = Query<IVireo>(next.Get(), IID_IVireo);
  ASSERT_TRUE(vireo);
  BYTE group = 0, gamma = 0;
  vireo->GetParameterGroup(&group);
  vireo->GetGamma(&gamma);
  EXPECT_EQ(group, 3);
  EXPECT_EQ(gamma, 75);
}

}  // namespace
}  // namespace vireo::dshow_test
