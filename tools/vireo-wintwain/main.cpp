// vireo-wintwain: a TWAIN application for Windows that checks the data
// source Vireo.ds on a Windows it did not come with. It is its own manager:
// it loads the source with LoadLibrary, calls DS_Entry as a manager would
// and takes the source's notifications through its own twain_32.dll. It
// opens the source, enables it without its user interface, waits for
// MSG_XFERREADY, then at each size the source dialog's resolution list
// offers takes a native transfer and checks the bitmap (header, size, bit
// depth, a picture that is neither black nor flat), takes one memory
// transfer in strips into a buffer of its own, and closes the source.
//
//   vireo-wintwain                    exit code 0 when every check held
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "twain.h"

namespace {

int g_failures = 0;

bool Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++g_failures;
  return ok;
}

using NotificationsProc = int (*)(TW_UINT16* messages, TW_UINT32* sources, int room);

struct Size {
  LONG width;
  LONG height;
};

// The resolution list's entries, in order.
constexpr Size kSizes[] = {{2048, 1536}, {1024, 768}, {640, 480}};

constexpr int kResolutionList = 1132;
constexpr int kCaptureButton = 1134;
constexpr int kSettingsButton = 1135;
constexpr int kRgbBgrBox = 1136;
constexpr int kPreviewButton = 1137;

class Application {
 public:
  explicit Application(DSENTRYPROC entry) : entry_(entry) {
    identity_.Id = 7;
    identity_.Version.MajorNum = 1;
    identity_.ProtocolMajor = 2;
    identity_.ProtocolMinor = 3;
    identity_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(identity_.ProductName, "vireo-wintwain");
  }

  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&identity_, dg, dat, msg, data);
  }

  TW_UINT16 ConditionCode() {
    TW_STATUS status{};
    Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }

  // Hands this thread's waiting messages to the source first, as an
  // application in states 5 to 7 does.
  void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
      TW_EVENT event{};
      event.pEvent = &message;
      if (Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

 private:
  DSENTRYPROC entry_;
  TW_IDENTITY identity_{};
};

// The source dialog: a window of this thread made from template 1131.
HWND FindSourceDialog() {
  HWND found = NULL;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM context) -> BOOL {
        if (GetDlgItem(window, kResolutionList) == NULL) return TRUE;
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A native transfer, waiting (with messages pumped) until the preview has a
// frame; NULL when none came within about 30 s.
HGLOBAL NativeTransfer(Application& app, DWORD* waitedMs) {
  const DWORD start = GetTickCount();
  for (int attempt = 0; attempt < 3000; ++attempt) {
    app.PumpMessages();
    TW_HANDLE bitmap = nullptr;
    const TW_UINT16 rc = app.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap);
    if (rc == TWRC_XFERDONE) {
      *waitedMs = GetTickCount() - start;
      return static_cast<HGLOBAL>(bitmap);
    }
    const TW_UINT16 cc = app.ConditionCode();
    if (cc != TWCC_OPERATIONERROR) {
      std::printf("native transfer failed with condition code %u\n", cc);
      return NULL;
    }
    Sleep(10);
  }
  return NULL;
}

// Brightness mean and spread of 24-bit pixels.
void Brightness(const BYTE* pixels, size_t bytes, double* mean, double* deviation) {
  double sum = 0, squares = 0;
  for (size_t i = 0; i + 2 < bytes; i += 3) {
    const double luma = (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3.0;
    sum += luma;
    squares += luma * luma;
  }
  const double count = static_cast<double>(bytes / 3);
  *mean = sum / count;
  *deviation = std::sqrt(squares / count - *mean * *mean);
}

// The bitmap's header and picture: the size asked for, 24 bits, and a
// picture with light and structure in it.
void CheckBitmap(HGLOBAL bitmap, const Size& size) {
  const SIZE_T bytes = GlobalSize(bitmap);
  const BYTE* at = static_cast<const BYTE*>(GlobalLock(bitmap));
  if (!Check(at != nullptr, "the bitmap handle locks")) return;
  BITMAPINFOHEADER header;
  std::memcpy(&header, at, sizeof header);
  std::printf("bitmap: %ld x %ld, %u bits, %lu image bytes, block %llu bytes\n", header.biWidth,
              header.biHeight, header.biBitCount, static_cast<unsigned long>(header.biSizeImage),
              static_cast<unsigned long long>(bytes));
  Check(header.biSize == sizeof header, "header of 40 bytes");
  Check(header.biWidth == size.width && header.biHeight == size.height,
        "bitmap of the size selected");
  Check(header.biPlanes == 1 && header.biBitCount == 24 && header.biCompression == BI_RGB,
        "one plane, 24 bits, uncompressed");
  const DWORD imageBytes = static_cast<DWORD>(size.width * size.height * 3);
  Check(header.biSizeImage == imageBytes, "image size of width x height x 3");
  if (!Check(bytes >= sizeof header + imageBytes, "the block holds header and picture")) {
    GlobalUnlock(bitmap);
    return;
  }
  const BYTE* pixels = at + sizeof header;
  double sum[3] = {};
  for (DWORD i = 0; i < imageBytes; i += 3) {
    for (int c = 0; c < 3; ++c) sum[c] += pixels[i + c];
  }
  const double count = static_cast<double>(imageBytes / 3);
  double mean = 0, deviation = 0;
  Brightness(pixels, imageBytes, &mean, &deviation);
  std::printf("channel means %.1f %.1f %.1f, brightness %.1f +- %.1f\n", sum[0] / count,
              sum[1] / count, sum[2] / count, mean, deviation);
  Check(mean > 20 && mean < 235, "picture neither black nor white");
  Check(deviation > 10, "picture has structure (not flat)");
  GlobalUnlock(bitmap);
}

// A memory transfer into memory of this program, smaller than the picture:
// the source hands it out in strips of whole rows, top to bottom.
void MemoryTransfer(Application& app, const Size& size) {
  TW_SETUPMEMXFER setup{};
  if (!Check(app.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) == TWRC_SUCCESS,
             "DAT_SETUPMEMXFER")) {
    return;
  }
  const DWORD rowBytes = static_cast<DWORD>(size.width) * 3;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(size.height);
  std::printf("buffer sizes: min %u, max %u, preferred %u\n", setup.MinBufSize, setup.MaxBufSize,
              setup.Preferred);
  Check(setup.Preferred == imageBytes, "the preferred buffer holds the picture");
  constexpr DWORD kStripRows = 100;
  std::vector<BYTE> strip(rowBytes * kStripRows);
  std::vector<BYTE> picture(imageBytes);
  DWORD nextRow = 0;
  int strips = 0;
  bool ordered = true;
  TW_UINT16 rc = TWRC_SUCCESS;
  for (int attempt = 0; attempt < 3000; ++attempt) {
    app.PumpMessages();
    TW_IMAGEMEMXFER xfer{};
    xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    xfer.Memory.Length = static_cast<TW_UINT32>(strip.size());
    xfer.Memory.TheMem = strip.data();
    rc = app.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
    if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
      // Before the first strip the preview may not have a frame yet.
      if (strips == 0 && app.ConditionCode() == TWCC_OPERATIONERROR) {
        Sleep(10);
        continue;
      }
      break;
    }
    ++strips;
    const TW_UINT32 rows = xfer.Rows, offset = xfer.YOffset, written = xfer.BytesWritten;
    ordered = ordered && offset == nextRow && written == rows * rowBytes &&
              xfer.Columns == static_cast<TW_UINT32>(size.width) &&
              nextRow + rows <= static_cast<DWORD>(size.height);
    if (!ordered) break;
    std::memcpy(picture.data() + static_cast<size_t>(nextRow) * rowBytes, strip.data(), written);
    nextRow += rows;
    if (rc == TWRC_XFERDONE) break;
  }
  std::printf("memory transfer: %d strips, %u rows\n", strips, static_cast<unsigned>(nextRow));
  Check(rc == TWRC_XFERDONE, "memory transfer done");
  Check(ordered && nextRow == static_cast<DWORD>(size.height),
        "strips of whole rows, in order, covering the picture");
  double mean = 0, deviation = 0;
  Brightness(picture.data(), picture.size(), &mean, &deviation);
  std::printf("brightness %.1f +- %.1f\n", mean, deviation);
  Check(mean > 20 && mean < 235 && deviation > 10, "picture neither black, white nor flat");
  TW_PENDINGXFERS pending{};
  Check(app.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) == TWRC_SUCCESS,
        "MSG_ENDXFER after the memory transfer");
}

int Run() {
  // The manager first, so that the source's LoadLibrary("twain_32.dll")
  // finds this one in the process.
  HMODULE manager = LoadLibraryA("twain_32.dll");
  NotificationsProc notifications =
      manager != NULL ? reinterpret_cast<NotificationsProc>(reinterpret_cast<void (*)()>(
                            GetProcAddress(manager, "VireoManagerNotifications")))
                      : nullptr;
  if (!Check(notifications != nullptr, "this client's twain_32.dll is the manager in the process"))
    return 1;

  HMODULE module = LoadLibraryA("Vireo.ds");
  if (!Check(module != NULL, "LoadLibrary(Vireo.ds)")) return 1;
  DSENTRYPROC entry = reinterpret_cast<DSENTRYPROC>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DS_Entry")));
  if (!Check(entry != nullptr, "Vireo.ds exports DS_Entry")) return 1;

  // What a manager asks before opening: the identity, from the module's
  // string table.
  TW_IDENTITY source{};
  Check(entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &source) == TWRC_SUCCESS,
        "DAT_IDENTITY/MSG_GET");
  std::printf("source: \"%s\" by \"%s\", family \"%s\", protocol %u.%u\n", source.ProductName,
              source.Manufacturer, source.ProductFamily, source.ProtocolMajor,
              source.ProtocolMinor);
  Check(std::strcmp(source.ProductName, "Vireo USB2.0 Camera") == 0 &&
            std::strcmp(source.Manufacturer, "Arvenza") == 0 &&
            std::strcmp(source.ProductFamily, "Vireo") == 0,
        "identity strings from the module's resources");

  Application app(entry);
  source.Id = 42;
  if (!Check(app.Call(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source) == TWRC_SUCCESS,
             "MSG_OPENDS")) {
    return 1;
  }

  TW_CAPABILITY capability{CAP_SUPPORTEDCAPS, 0, nullptr};
  if (Check(app.Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) == TWRC_SUCCESS,
            "CAP_SUPPORTEDCAPS")) {
    const BYTE* container = static_cast<const BYTE*>(GlobalLock(capability.hContainer));
    TW_UINT32 count = 0;
    if (container != nullptr) std::memcpy(&count, container + 2, sizeof count);
    std::printf("supported capabilities: %u\n", count);
    Check(capability.ConType == TWON_ARRAY && count > 0, "a non-empty array of capabilities");
    GlobalUnlock(capability.hContainer);
    GlobalFree(capability.hContainer);
  }

  TW_USERINTERFACE ui{};
  ui.ShowUI = FALSE;
  ui.hParent = NULL;
  if (!Check(app.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) == TWRC_SUCCESS,
             "MSG_ENABLEDS without user interface")) {
    std::printf("condition code %u\n", app.ConditionCode());
    return 1;
  }
  TW_UINT16 messages[8] = {};
  TW_UINT32 senders[8] = {};
  const int received = notifications(messages, senders, 8);
  Check(received == 1 && messages[0] == MSG_XFERREADY && senders[0] == 42,
        "MSG_XFERREADY from source 42 through DSM_Entry");

  // The hidden source dialog, from the module's resource script.
  HWND dialog = FindSourceDialog();
  if (Check(dialog != NULL, "the source dialog exists (hidden)")) {
    Check(!IsWindowVisible(dialog), "and is not shown");
    Check(GetDlgItem(dialog, kCaptureButton) != NULL && GetDlgItem(dialog, kSettingsButton) &&
              GetDlgItem(dialog, kRgbBgrBox) != NULL && GetDlgItem(dialog, kPreviewButton),
          "its controls 1134 to 1137");
    char caption[64] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    std::printf("source dialog \"%s\"\n", caption);
    Check(SendDlgItemMessageA(dialog, kResolutionList, CB_GETCOUNT, 0, 0) == 3,
          "its resolution list offers three sizes");
  }

  for (int index = 0; index < 3 && dialog != NULL; ++index) {
    const Size& size = kSizes[index];
    std::printf("== %ld x %ld\n", size.width, size.height);
    // The user picks the size in the list.
    SendDlgItemMessageA(dialog, kResolutionList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kResolutionList, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, kResolutionList)));
    DWORD waited = 0;
    HGLOBAL bitmap = NativeTransfer(app, &waited);
    if (!Check(bitmap != NULL, "native transfer done")) continue;
    std::printf("transfer after %lu ms\n", static_cast<unsigned long>(waited));
    CheckBitmap(bitmap, size);
    GlobalFree(bitmap);
    TW_PENDINGXFERS pending{};
    Check(app.Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) == TWRC_SUCCESS &&
              pending.Count == 0,
          "MSG_ENDXFER, no transfer pending");
    TW_IMAGEINFO info{};
    Check(app.Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) == TWRC_SUCCESS &&
              info.ImageWidth == size.width && info.ImageLength == size.height &&
              info.BitsPerPixel == 24,
          "DAT_IMAGEINFO agrees");
  }

  if (dialog != NULL) {
    MemoryTransfer(app, kSizes[2]);
    // The preview's frame messages reach the dialog through the messages
    // this program hands the source; the first one enables Capture.
    HWND capture = GetDlgItem(dialog, kCaptureButton);
    for (int attempt = 0; attempt < 500 && !IsWindowEnabled(capture); ++attempt) {
      app.PumpMessages();
      Sleep(10);
    }
    Check(IsWindowEnabled(capture) != FALSE, "frames in the preview enable Capture");
  }

  Check(app.Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui) == TWRC_SUCCESS,
        "MSG_DISABLEDS");
  Check(FindSourceDialog() == NULL, "the source dialog is gone");
  Check(app.Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source) == TWRC_SUCCESS, "MSG_CLOSEDS");
  Check(FreeLibrary(module) != FALSE, "FreeLibrary(Vireo.ds)");
  return g_failures == 0 ? 0 : 1;
}

}  // namespace

int main() {
  const int result = Run();
  std::printf("%s\n", result == 0 ? "all checks held" : "some checks FAILED");
  return result;
}
