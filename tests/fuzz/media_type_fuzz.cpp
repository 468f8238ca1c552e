// Media types as the capture filter's output pin meets them from a client:
// IAMStreamConfig::SetFormat, IPin::QueryAccept and a connection offered
// with the type (IGraphBuilder::ConnectDirect). Types of every major type,
// subtype and format type, with format blocks of any size and contents. The
// pin must refuse what it does not offer and, whatever it accepted, report a
// format of one of its three sizes.
#include <dshow.h>
#include <objbase.h>
#include <qedit.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dshow/ivireo.h"
#include "fuzz_input.h"
#include "vireo/com/com_ptr.h"

namespace {

using vireo::com::ComPtr;
using vireo::fuzz::FuzzInput;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Bundles the filter's Out pin with its IAMStreamConfig, plus a graph that holds the filter and a
// sample grabber. The grabber's In pin is the target for ConnectDirect.
struct Session {
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> output;
  ComPtr<IAMStreamConfig> config;
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> grabber;
  ComPtr<IPin> input;
};

// Built on the first call and never freed, so every input runs against the same objects. Each
// input must therefore leave the pins unconnected.
Session* TheSession() {
  static Session* session = [] {
    auto* s = new Session;
    Check(CoCreateInstance(CLSID_Vireo, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                           s->filter.PutVoid()) == S_OK);
    Check(s->filter->FindPin(L"Out", s->output.Put()) == S_OK);
    Check(s->output->QueryInterface(IID_IAMStreamConfig, s->config.PutVoid()) == S_OK);
    Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                           s->graph.PutVoid()) == S_OK);
    Check(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                           s->grabber.PutVoid()) == S_OK);
    Check(s->graph->AddFilter(s->filter.Get(), L"Capture") == S_OK);
    Check(s->graph->AddFilter(s->grabber.Get(), L"Grabber") == S_OK);
    Check(s->grabber->FindPin(L"In", s->input.Put()) == S_OK);
    return s;
  }();
  return session;
}

// Below(n + 1) picks one of the n known GUIDs, or else reads up to 16 raw bytes. With two known
// GUIDs, choices 0 and 1 are known and 2 is raw. A short input leaves the rest of the raw GUID
// zeroed.
GUID PickGuid(FuzzInput& input, std::initializer_list<GUID> known) {
  std::uint32_t choice = input.Below(static_cast<std::uint32_t>(known.size()) + 1);
  if (choice < known.size()) return known.begin()[choice];
  GUID guid{};
  std::vector<std::uint8_t> bytes = input.Bytes(sizeof(guid));
  if (!bytes.empty()) std::memcpy(&guid, bytes.data(), bytes.size());
  return guid;
}

// A format block: mostly a video header with plausible or hostile fields,
// cut or extended to the size the input says; sometimes raw bytes.
std::vector<BYTE> MakeFormat(FuzzInput& input) {
  // In one case of four the block is raw bytes of length 0 to 199.
  if (input.Below(4) == 0) return input.Bytes(input.Below(200));
  VIDEOINFOHEADER info{};
  // The tables mix the pin's three sizes with zero, negative, off-by-one and extreme values.
  const LONG widths[] = {2048, 1024, 640, 0, -640, 641, 0x7FFFFFFF};
  const LONG heights[] = {1536, 768, 480, -1536, -768, -480, 0, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  info.bmiHeader.biWidth = input.Bit() ? widths[input.Below(7)] : static_cast<LONG>(input.Dword());
  info.bmiHeader.biHeight =
      input.Bit() ? heights[input.Below(9)] : static_cast<LONG>(input.Dword());
  info.bmiHeader.biSize = input.Bit() ? sizeof(BITMAPINFOHEADER) : input.Dword();
  info.bmiHeader.biPlanes = input.Bit() ? 1 : input.Word();
  info.bmiHeader.biBitCount = input.Bit() ? 24 : input.Word();
  info.bmiHeader.biCompression = input.Bit() ? BI_RGB : input.Dword();
  // 64-bit, so that negating the most negative height does not overflow: -0x80000000 gives
  // 2147483648 rows.
  const std::int64_t rows = info.bmiHeader.biHeight < 0 ? -std::int64_t{info.bmiHeader.biHeight}
                                                        : info.bmiHeader.biHeight;
  // The plain RGB24 size, wrapping as a careless caller's arithmetic would.
  const std::uint64_t plainSize =
      static_cast<std::uint64_t>(info.bmiHeader.biWidth) * static_cast<std::uint64_t>(rows) * 3u;
  // When the computed size is chosen, it is truncated to DWORD.
  info.bmiHeader.biSizeImage = input.Bit() ? static_cast<DWORD>(plainSize) : input.Dword();
  info.AvgTimePerFrame = input.Bit() ? 0 : static_cast<REFERENCE_TIME>(input.Dword()) << 8;
  info.rcSource.right = static_cast<LONG>(input.Dword() % 4096);
  info.rcTarget.bottom = static_cast<LONG>(input.Dword() % 4096);
  std::vector<BYTE> block(reinterpret_cast<BYTE*>(&info),
                          reinterpret_cast<BYTE*>(&info) + sizeof(info));
  // Below(4) decides the length: 0 cuts the block short of a full header, 1 appends up to 63
  // bytes, and 2 or 3 keep it as is.
  switch (input.Below(4)) {
    case 0:
      block.resize(input.Below(sizeof(info)));
      break;
    case 1: {
      std::vector<std::uint8_t> more = input.Bytes(input.Below(64));
      block.insert(block.end(), more.begin(), more.end());
      break;
    }
    default:
      break;
  }
  return block;
}

// The format of a type the pin accepted or produced must be one of its sizes.
void CheckOwnFormat(const AM_MEDIA_TYPE& type) {
  // The block is read as a header only when it is FORMAT_VideoInfo and at least header-sized.
  // Anything else counts as width 0 and aborts.
  const VIDEOINFOHEADER* info = nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.pbFormat != nullptr &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  }
  const LONG width = info != nullptr ? info->bmiHeader.biWidth : 0;
  if (width == 2048 || width == 1024 || width == 640) return;
  std::fprintf(stderr, "the pin answered a format of its own it does not offer: cbFormat %u, %s\n",
               static_cast<unsigned>(type.cbFormat),
               info == nullptr ? "no video header"
                               : ("width " + std::to_string(width) + ", height " +
                                  std::to_string(info->bmiHeader.biHeight) + ", bits " +
                                  std::to_string(info->bmiHeader.biBitCount))
                                     .c_str());
  std::abort();
}

// Frees the format block and releases pUnk, but not the structure itself. Fields are reset, so a
// second call frees nothing again.
void FreeType(AM_MEDIA_TYPE* type) {
  CoTaskMemFree(type->pbFormat);
  type->pbFormat = nullptr;
  type->cbFormat = 0;
  if (type->pUnk != nullptr) type->pUnk->Release();
  type->pUnk = nullptr;
}

}  // namespace

// Gives the run its own fresh directory through VIREO_PLATFORM_ROOT, joins the multithreaded COM
// apartment, registers the filter module and builds the session once.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is such a folder: the store's syncs cost nothing there.
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / "vireo-fuzz-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place with a unique name, which setenv then takes.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  setenv("VIREO_PLATFORM_ROOT", pattern.c_str(), 1);
  Check(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  // Registered as regsvr does; the module stays loaded for the whole run.
  HMODULE module = LoadLibraryA(VIREO_AX_PATH);
  Check(module != nullptr);
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DllRegisterServer")));
  Check(reg != nullptr && reg() == S_OK);
  TheSession();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  Session& s = *TheSession();

  // Zero-initialised, so a type without a format block has a null pbFormat and a null pUnk.
  AM_MEDIA_TYPE type{};
  type.majortype = PickGuid(input, {MEDIATYPE_Video, GUID_NULL});
  type.subtype = PickGuid(input, {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, GUID_NULL});
  type.formattype = PickGuid(input, {FORMAT_VideoInfo, FORMAT_None, GUID_NULL});
  type.bFixedSizeSamples = input.Bit();
  type.bTemporalCompression = input.Bit();
  type.lSampleSize = input.Dword();
  std::vector<BYTE> format = MakeFormat(input);
  if (!format.empty()) {
    type.cbFormat = static_cast<ULONG>(format.size());
    // Allocated with CoTaskMemAlloc because FreeType releases it with CoTaskMemFree.
    type.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(format.size()));
    Check(type.pbFormat != nullptr);
    std::memcpy(type.pbFormat, format.data(), format.size());
  }

  // Below(3) picks the entry point: 0 is SetFormat, 1 is QueryAccept, and 2 is ConnectDirect.
  switch (input.Below(3)) {
    case 0:
      if (s.config->SetFormat(&type) == S_OK) {
        AM_MEDIA_TYPE* current = nullptr;
        // After a SetFormat is accepted, GetFormat must answer with one of the pin's own sizes.
        // The returned structure and its block are both freed.
        Check(s.config->GetFormat(&current) == S_OK && current != nullptr);
        CheckOwnFormat(*current);
        FreeType(current);
        CoTaskMemFree(current);
      }
      break;
    case 1:
      // Only the call itself is exercised; the answer is not checked.
      s.output->QueryAccept(&type);
      break;
    default:
      if (s.graph->ConnectDirect(s.output.Get(), s.input.Get(), &type) == S_OK) {
        AM_MEDIA_TYPE connected{};
        Check(s.output->ConnectionMediaType(&connected) == S_OK);
        CheckOwnFormat(connected);
        FreeType(&connected);
        // Both pins are disconnected, so the shared session starts the next input unconnected.
        Check(s.graph->Disconnect(s.output.Get()) == S_OK);
        Check(s.graph->Disconnect(s.input.Get()) == S_OK);
      }
      break;
  }
  // The input's own type is freed on every path.
  FreeType(&type);
  return 0;
}
