// vireo-scan: acquire a picture from a TWAIN source on the command line.
//
//   vireo-scan --list
//   vireo-scan [--source NAME] [--cap NAME=VALUE ...] [--show-caps]
//              (--native FILE.bmp | --memory FILE.png|FILE.bmp | --file FILE.bmp)
//   vireo-scan --ui [--action STEP ...] [--screenshot FILE.png] [transfer as above]
//
// Without --ui the source is enabled without its user interface; it
// announces the transfer at once, and the tool takes the first picture the
// source has. With --ui the source shows its dialog and the tool runs an
// application's message loop until Capture announces the transfer (a
// person clicks it, or the --action steps do).
// Exit codes: 0 done, 1 usage, 2 no manager or source, 3 negotiation or
// transfer failed, 4 no picture: the dialog was closed or a step failed.
#include <png.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vireo-scan/ui_script.h"
#include "twain.h"
#include "vireo/user/display_backend.h"

namespace {

// Exit status when the picture was written, or when a step that needs no transfer (listing,
// setting or showing capabilities) has finished.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitNoSource = 2;
// Returned for a refused capability, a failed enable or transfer, and an output file that could
// not be written.
constexpr int kExitRefused = 3;
constexpr int kExitNoPicture = 4;

// The tool's own window messages: the person's script has finished
// (wParam 1: every step worked), and the script's wait for the loop.
constexpr UINT kScriptDone = WM_APP + 1;
// Handled by ApplicationWindowProc, which passes its wParam to the running UiScript's Synced.
constexpr UINT kScriptSync = WM_APP + 2;

// Pairs a command-line capability name with its TWAIN number; NameOf searches the table by number
// and CapOf by name.
struct CapName {
  const char* name;
  TW_UINT16 cap;
};

// A capability missing from this table is printed as its decimal number by ShowCap, and can still
// be given to --cap as a number.
const CapName kCapNames[] = {
    {"CAP_XFERCOUNT", CAP_XFERCOUNT},
    {"ICAP_COMPRESSION", ICAP_COMPRESSION},
    {"ICAP_PIXELTYPE", ICAP_PIXELTYPE},
    {"ICAP_UNITS", ICAP_UNITS},
    {"ICAP_XFERMECH", ICAP_XFERMECH},
    {"CAP_FEEDERLOADED", CAP_FEEDERLOADED},
    {"CAP_SUPPORTEDCAPS", CAP_SUPPORTEDCAPS},
    {"CAP_AUTOFEED", CAP_AUTOFEED},
    {"CAP_INDICATORS", CAP_INDICATORS},
    {"CAP_UICONTROLLABLE", CAP_UICONTROLLABLE},
    {"CAP_DEVICEONLINE", CAP_DEVICEONLINE},
    {"ICAP_AUTOBRIGHT", ICAP_AUTOBRIGHT},
    {"ICAP_BRIGHTNESS", ICAP_BRIGHTNESS},
    {"ICAP_CONTRAST", ICAP_CONTRAST},
    {"ICAP_HALFTONES", ICAP_HALFTONES},
    {"ICAP_HIGHLIGHT", ICAP_HIGHLIGHT},
    {"ICAP_IMAGEFILEFORMAT", ICAP_IMAGEFILEFORMAT},
    {"ICAP_ORIENTATION", ICAP_ORIENTATION},
    {"ICAP_PHYSICALWIDTH", ICAP_PHYSICALWIDTH},
    {"ICAP_PHYSICALHEIGHT", ICAP_PHYSICALHEIGHT},
    {"ICAP_SHADOW", ICAP_SHADOW},
    {"ICAP_FRAMES", ICAP_FRAMES},
    {"ICAP_XNATIVERESOLUTION", ICAP_XNATIVERESOLUTION},
    {"ICAP_YNATIVERESOLUTION", ICAP_YNATIVERESOLUTION},
    {"ICAP_XRESOLUTION", ICAP_XRESOLUTION},
    {"ICAP_YRESOLUTION", ICAP_YRESOLUTION},
    {"ICAP_MAXFRAMES", ICAP_MAXFRAMES},
    {"ICAP_BITORDER", ICAP_BITORDER},
    {"ICAP_PIXELFLAVOR", ICAP_PIXELFLAVOR},
    {"ICAP_PLANARCHUNKY", ICAP_PLANARCHUNKY},
    {"ICAP_SUPPORTEDSIZES", ICAP_SUPPORTEDSIZES},
    {"ICAP_THRESHOLD", ICAP_THRESHOLD},
    {"ICAP_BITDEPTH", ICAP_BITDEPTH},
    {"ICAP_BITDEPTHREDUCTION", ICAP_BITDEPTHREDUCTION},
    {"ICAP_UNDEFINEDIMAGESIZE", ICAP_UNDEFINEDIMAGESIZE},
    {"ICAP_MINIMUMHEIGHT", ICAP_MINIMUMHEIGHT},
    {"ICAP_MINIMUMWIDTH", ICAP_MINIMUMWIDTH},
};

// Linear search by number; returns nullptr for a capability not in the table, and ShowCap then
// prints the number itself.
const char* NameOf(TW_UINT16 cap) {
  for (const CapName& entry : kCapNames) {
    if (entry.cap == cap) return entry.name;
  }
  return nullptr;
}

// Tries an exact, case-sensitive name first, then a number in base 0: "4097", "0x1001" and
// "010001" (octal) all give 4097.
bool CapOf(const std::string& name, TW_UINT16* cap) {
  for (const CapName& entry : kCapNames) {
    if (name == entry.name) {
      *cap = entry.cap;
      return true;
    }
  }
  char* end = nullptr;
  unsigned long value = std::strtoul(name.c_str(), &end, 0);
  // end at the start means no digits were read, and a non-NUL end means trailing text such as
  // "12a"; both are rejected, as is anything above 16 bits.
  if (end == name.c_str() || *end != '\0' || value > 0xFFFF) return false;
  *cap = static_cast<TW_UINT16>(value);
  return true;
}

// Gives a short text for the condition codes the tool meets; any other code reads "unknown
// condition".
const char* ConditionText(TW_UINT16 cc) {
  switch (cc) {
    case TWCC_SUCCESS:
      return "no error";
    case TWCC_BUMMER:
      return "failure in the source";
    case TWCC_LOWMEMORY:
      return "not enough memory";
    case TWCC_NODS:
      return "no such source";
    case TWCC_MAXCONNECTIONS:
      return "the source is in use";
    case TWCC_OPERATIONERROR:
      return "the source could not do it (no picture yet, or the camera failed)";
    case TWCC_BADCAP:
      return "capability not supported";
    case TWCC_BADPROTOCOL:
      return "request not supported";
    case TWCC_BADVALUE:
      return "value not accepted";
    case TWCC_SEQERROR:
      return "request out of sequence";
    case TWCC_BADDEST:
      return "unknown source";
    case TWCC_CAPUNSUPPORTED:
      return "capability not supported";
    case TWCC_CAPBADOPERATION:
      return "operation not allowed on this capability";
    case TWCC_CAPSEQERROR:
      return "capability depends on another one";
    default:
      return "unknown condition";
  }
}

// Reads a T at a byte offset with memcpy, so values at odd offsets such as a 4-byte count at
// offset 2 are read without needing alignment.
template <typename T>
T At(const BYTE* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

// Owns the loaded manager library and the one open source, and tears them down in the reverse
// order of setup. ready_ and closeRequested_ are static because the static callback Notified has
// no object to write to.
class Session {
 public:
  // `window`: the application's window, given to the manager (it posts to
  // it to wake the message loop when it keeps a notification); may be NULL.
  bool Open(HWND window) {
    manager_ = LoadLibraryA("twain_32.dll");
    if (manager_ == NULL) {
      std::fprintf(stderr, "vireo-scan: the TWAIN manager twain_32.dll was not found\n");
      return false;
    }
    // GetProcAddress returns a generic function pointer; going through void(*)() converts it to
    // the manager's entry type.
    entry_ = reinterpret_cast<DSMENTRYPROC>(
        reinterpret_cast<void (*)()>(GetProcAddress(manager_, "DSM_Entry")));
    if (entry_ == nullptr) {
      std::fprintf(stderr, "vireo-scan: twain_32.dll has no DSM_Entry\n");
      return false;
    }
    // The identity the manager sees for this tool: protocol 1.9, asking for control and image
    // operations.
    app_.Version.MajorNum = 1;
    app_.Version.Language = TWLG_ENGLISH;
    app_.Version.Country = TWCY_USA;
    std::strcpy(app_.Version.Info, "vireo-scan");
    app_.ProtocolMajor = 1;
    app_.ProtocolMinor = 9;
    app_.SupportedGroups = DG_CONTROL | DG_IMAGE;
    std::strcpy(app_.Manufacturer, "Vireo");
    std::strcpy(app_.ProductFamily, "Tools");
    std::strcpy(app_.ProductName, "vireo-scan");
    // MSG_OPENDSM takes a pointer to the window handle, NULL when there is no --ui window.
    if (entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &window) != TWRC_SUCCESS) {
      std::fprintf(stderr, "vireo-scan: the TWAIN manager did not open\n");
      return false;
    }
    managerOpen_ = true;
    return true;
  }

  // Each step runs only if the matching setup succeeded, so a half-finished Open is undone without
  // calling a null entry_: the source is disabled before it is closed, and closed before the
  // manager is.
  ~Session() {
    if (enabled_) {
      TW_USERINTERFACE ui{};
      Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    }
    if (source_.Id != 0) entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source_);
    if (managerOpen_) entry_(&app_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    if (manager_ != NULL) FreeLibrary(manager_);
  }

  // Walks the manager's list with MSG_GETFIRST and then MSG_GETNEXT until a call does not succeed;
  // the vector is empty when no source is installed.
  std::vector<TW_IDENTITY> Sources() {
    std::vector<TW_IDENTITY> sources;
    TW_IDENTITY identity{};
    TW_UINT16 rc = entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &identity);
    while (rc == TWRC_SUCCESS) {
      sources.push_back(identity);
      rc = entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &identity);
    }
    return sources;
  }

  bool OpenSource(const std::string& name, bool callback) {
    // Zeroed before each attempt so no earlier Id or field carries over; the open is asked for by
    // product name alone.
    source_ = {};
    // Names longer than 33 characters are cut; the zeroed identity keeps the final byte as the
    // terminator.
    std::strncpy(source_.ProductName, name.c_str(), 33);
    if (entry_(&app_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source_) != TWRC_SUCCESS) {
      TW_STATUS status{};
      // The status is asked of the manager, not of a source, since none opened.
      entry_(&app_, nullptr, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
      std::fprintf(stderr, "vireo-scan: cannot open the source \"%s\": %s\n", name.c_str(),
                   ConditionText(status.ConditionCode));
      // Keeps the destructor from sending MSG_CLOSEDS for a source that did not open.
      source_.Id = 0;
      return false;
    }
    // With --no-callback, the ready and close flags are set only by the events seen in Pump,
    // Handle and Enable.
    if (callback) {
      TW_CALLBACK proc{};
      proc.CallBackProc = reinterpret_cast<TW_MEMREF>(&Session::Notified);
      // The result is not checked; the event paths still set the same flags.
      Call(DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &proc);
    }
    return true;
  }

  // Every source-directed operation goes through here with source_ as the destination.
  TW_UINT16 Call(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    return entry_(&app_, &source_, dg, dat, msg, data);
  }

  // The condition of the last failed operation; if the status call itself fails, the
  // zero-initialised status is returned.
  TW_UINT16 Condition() {
    TW_STATUS status{};
    Call(DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
  }

  // MSG_GET of one capability, printed on one line.
  void ShowCap(TW_UINT16 cap) {
    // Asked with no container: the source supplies hContainer, which this method unlocks and frees
    // at the end.
    TW_CAPABILITY capability{cap, 0, nullptr};
    const char* name = NameOf(cap);
    // The std::to_string temporary lives until the end of the full printf expression, so its c_str
    // stays valid.
    std::printf("%-24s ", name != nullptr ? name : std::to_string(cap).c_str());
    if (Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) != TWRC_SUCCESS) {
      std::printf("(%s)\n", ConditionText(Condition()));
      return;
    }
    const BYTE* at = static_cast<const BYTE*>(GlobalLock(capability.hContainer));
    // Every container starts with its 2-byte item type, which decides how each item below is read.
    const TW_UINT16 type = At<TW_UINT16>(at, 0);
    // Formats one item at p by type; a FIX32 is Whole plus Frac/65536, so Whole 1 with Frac 32768
    // prints 1.500000.
    auto item = [type](const BYTE* p) -> std::string {
      switch (type) {
        case TWTY_FIX32: {
          TW_FIX32 fix = At<TW_FIX32>(p, 0);
          return std::to_string(fix.Whole + fix.Frac / 65536.0);
        }
        // A frame is four FIX32 values, printed as (a,b,c,d).
        case TWTY_FRAME: {
          std::string text = "(";
          for (int i = 0; i < 4; ++i) {
            TW_FIX32 fix = At<TW_FIX32>(p, 4 * i);
            text += std::to_string(fix.Whole + fix.Frac / 65536.0) + (i < 3 ? "," : ")");
          }
          return text;
        }
        // A 34-byte string field, cut at its first NUL.
        case TWTY_STR32:
          return "\"" +
                 std::string(reinterpret_cast<const char*>(p),
                             strnlen(reinterpret_cast<const char*>(p), 34)) +
                 "\"";
        case TWTY_INT16:
          return std::to_string(At<TW_INT16>(p, 0));
        case TWTY_UINT32:
        case TWTY_INT32:
          return std::to_string(At<TW_UINT32>(p, 0));
        default:
          return std::to_string(At<TW_UINT16>(p, 0));
      }
    };
    // The stride between list items; it has to match the bytes item reads. For a three-item UINT16
    // enumeration the items sit at offsets 14, 16 and 18.
    auto size = [type]() -> size_t {
      switch (type) {
        case TWTY_FIX32:
        case TWTY_INT32:
        case TWTY_UINT32:
          return 4;
        case TWTY_FRAME:
          return 16;
        case TWTY_STR32:
          return 34;
        default:
          return 2;
      }
    };
    switch (capability.ConType) {
      case TWON_ONEVALUE:
        std::printf("%s\n", item(at + 2).c_str());
        break;
      // Enumeration layout as read here: count at 2, current index at 6, items from 14; the
      // current value prints as "?" when its index is not below the count.
      case TWON_ENUMERATION: {
        const TW_UINT32 n = At<TW_UINT32>(at, 2), current = At<TW_UINT32>(at, 6);
        std::printf("%s of {", n > current ? item(at + 14 + current * size()).c_str() : "?");
        for (TW_UINT32 i = 0; i < n; ++i)
          std::printf("%s%s", i ? " " : "", item(at + 14 + i * size()).c_str());
        std::printf("}\n");
        break;
      }
      // Array layout: count at 2, items from 6.
      case TWON_ARRAY: {
        const TW_UINT32 n = At<TW_UINT32>(at, 2);
        std::printf("[");
        for (TW_UINT32 i = 0; i < n; ++i)
          std::printf("%s%s", i ? " " : "", item(at + 6 + i * size()).c_str());
        std::printf("]\n");
        break;
      }
      // Range layout: min at 2, max at 6, step at 10, current at 18, each in a 4-byte slot,
      // printed like "100 in 0..255 step 1".
      case TWON_RANGE:
        std::printf("%s in %s..%s step %s\n", item(at + 18).c_str(), item(at + 2).c_str(),
                    item(at + 6).c_str(), item(at + 10).c_str());
        break;
      default:
        // Any other container kind prints only its number.
        std::printf("(container %u)\n", capability.ConType);
    }
    GlobalUnlock(capability.hContainer);
    GlobalFree(capability.hContainer);
  }

  // Reads the CAP_SUPPORTEDCAPS array (count at 2, 2-byte ids from 6), copies the ids out before
  // freeing the block, then queries each one on its own. Nothing is printed when the list cannot
  // be read.
  void ShowCaps() {
    TW_CAPABILITY capability{CAP_SUPPORTEDCAPS, 0, nullptr};
    if (Call(DG_CONTROL, DAT_CAPABILITY, MSG_GET, &capability) != TWRC_SUCCESS) return;
    const BYTE* at = static_cast<const BYTE*>(GlobalLock(capability.hContainer));
    std::vector<TW_UINT16> caps;
    for (TW_UINT32 i = 0; i < At<TW_UINT32>(at, 2); ++i)
      caps.push_back(At<TW_UINT16>(at, 6 + 2 * i));
    GlobalUnlock(capability.hContainer);
    GlobalFree(capability.hContainer);
    for (TW_UINT16 cap : caps) ShowCap(cap);
  }

  // NAME=VALUE: the value in the capability's own item type.
  bool SetCap(const std::string& assignment) {
    // Splits at the first '=', so a string value may itself contain '='.
    const size_t equals = assignment.find('=');
    TW_UINT16 cap = 0;
    if (equals == std::string::npos || !CapOf(assignment.substr(0, equals), &cap)) {
      std::fprintf(stderr, "vireo-scan: --cap wants NAME=VALUE, got \"%s\"\n", assignment.c_str());
      return false;
    }
    const std::string text = assignment.substr(equals + 1);
    TW_CAPABILITY query{cap, 0, nullptr};
    // Asked only to learn the capability's item type; the container is freed at once.
    if (Call(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &query) != TWRC_SUCCESS) {
      std::fprintf(stderr, "vireo-scan: %s: %s\n", assignment.c_str(), ConditionText(Condition()));
      return false;
    }
    const TW_UINT16 type = At<TW_UINT16>(static_cast<const BYTE*>(GlobalLock(query.hContainer)), 0);
    GlobalUnlock(query.hContainer);
    GlobalFree(query.hContainer);

    // Type plus the largest item (a 34-byte string); GHND zeroes the block, so unused bytes are
    // zero and a string keeps its terminator.
    HGLOBAL block = GlobalAlloc(GHND, 2 + 34);
    BYTE* at = static_cast<BYTE*>(GlobalLock(block));
    std::memcpy(at, &type, 2);
    // Rounded to 1/65536: "1.5" gives 98304.5, truncated to 98304, so Whole 1 and Frac 32768.
    // Unparsable text reads as 0.
    if (type == TWTY_FIX32) {
      const double value = std::strtod(text.c_str(), nullptr);
      const TW_INT32 v = static_cast<TW_INT32>(value * 65536.0 + 0.5);
      TW_FIX32 fix{static_cast<TW_INT16>(v >> 16), static_cast<TW_UINT16>(v & 0xFFFF)};
      std::memcpy(at + 2, &fix, sizeof fix);
    } else if (type == TWTY_STR32) {
      // At most 32 characters; the zeroed block ends the string.
      std::strncpy(reinterpret_cast<char*>(at + 2), text.c_str(), 32);
    } else {
      // Parsed in base 0 and stored as 4 bytes at the item's place; on a little-endian host a
      // 2-byte item reads the low half, so a value that fits is unchanged.
      const TW_UINT32 value = static_cast<TW_UINT32>(std::strtol(text.c_str(), nullptr, 0));
      std::memcpy(at + 2, &value, 4);
    }
    GlobalUnlock(block);
    // A one-value container; the tool frees the block after MSG_SET whatever the result.
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, block};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
    GlobalFree(block);
    if (rc != TWRC_SUCCESS) {
      std::fprintf(stderr, "vireo-scan: %s refused: %s\n", assignment.c_str(),
                   ConditionText(Condition()));
      return false;
    }
    std::printf("set %s\n", assignment.c_str());
    return true;
  }

  // The application's message loop for `ms` milliseconds: every message
  // goes to the source first (its dialog's, and the notifications the
  // manager keeps); the rest is dispatched.
  void Pump(DWORD ms) {
    // Runs at least one pass even for 0 ms, because the test comes after the body; the unsigned
    // tick difference stays correct across a tick-count wrap.
    const DWORD start = GetTickCount();
    do {
      MSG message{};
      while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
        // Each message is offered to the source first; TWRC_DSEVENT means the source took it.
        // Otherwise it is translated and dispatched. The flags are only ever set here, never
        // cleared.
        TW_EVENT event{&message, MSG_NULL};
        const TW_UINT16 rc = Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (event.TWMessage == MSG_XFERREADY) ready_ = true;
        if (event.TWMessage == MSG_CLOSEDSREQ) closeRequested_ = true;
        if (rc != TWRC_DSEVENT) {
          TranslateMessage(&message);
          DispatchMessageA(&message);
        }
      }
      Sleep(5);
    } while (GetTickCount() - start < ms);
  }

  // Enables the source without its dialog and waits for MSG_XFERREADY.
  bool Enable() {
    ready_ = false;
    TW_USERINTERFACE ui{};
    ui.ShowUI = FALSE;
    if (Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
      std::fprintf(stderr, "vireo-scan: the source cannot be enabled: %s\n",
                   ConditionText(Condition()));
      return false;
    }
    // Set before the wait, so the destructor disables the source even if it never reports a
    // transfer.
    enabled_ = true;
    for (int i = 0; i < 1000 && !ready_; ++i) {
      // Notifications the manager keeps come with the next event.
      MSG message{};
      TW_EVENT event{&message, MSG_NULL};
      if (Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT &&
          event.TWMessage == MSG_XFERREADY) {
        ready_ = true;
      }
      if (!ready_) Pump(10);
    }
    if (!ready_) std::fprintf(stderr, "vireo-scan: the source never said a transfer is ready\n");
    return ready_;
  }

  // Enables the source with its dialog (owned by `window`).
  bool EnableWithDialog(HWND window) {
    // Clears both flags so that notifications from before this enable do not count.
    ready_ = false;
    closeRequested_ = false;
    TW_USERINTERFACE ui{};
    ui.ShowUI = TRUE;
    ui.hParent = window;
    if (Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
      std::fprintf(stderr, "vireo-scan: the source cannot show its dialog: %s\n",
                   ConditionText(Condition()));
      return false;
    }
    // The destructor relies on this flag to send MSG_DISABLEDS.
    enabled_ = true;
    return true;
  }

  // One message of the application's loop: to the source first, then, when
  // it is not the source's (or it is for the tool's own window), dispatched.
  void Handle(MSG& message, HWND own) {
    // Unlike Pump, messages for the tool's own window are dispatched even when the source claims
    // them, so kScriptSync and kScriptDone reach ApplicationWindowProc.
    TW_EVENT event{&message, MSG_NULL};
    const TW_UINT16 rc = Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    if (event.TWMessage == MSG_XFERREADY) ready_ = true;
    if (event.TWMessage == MSG_CLOSEDSREQ) closeRequested_ = true;
    if (rc != TWRC_DSEVENT || (own != NULL && message.hwnd == own)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  bool Ready() const { return ready_; }
  bool CloseRequested() const { return closeRequested_; }

  // Retries a transfer while the source has no picture yet (its preview is
  // starting), for at most `seconds`.
  template <typename Transfer>
  TW_UINT16 WhenPictureExists(Transfer&& transfer, int seconds) {
    TW_UINT16 rc = TWRC_FAILURE;
    for (int i = 0; i < seconds * 50; ++i) {
      rc = transfer();
      if (rc != TWRC_FAILURE) return rc;
      const TW_UINT16 cc = Condition();
      if (cc != TWCC_OPERATIONERROR) {
        std::fprintf(stderr, "vireo-scan: transfer failed: %s\n", ConditionText(cc));
        return rc;
      }
      Pump(20);
    }
    std::fprintf(stderr, "vireo-scan: transfer failed: %s\n", ConditionText(TWCC_OPERATIONERROR));
    return rc;
  }

  // Sent after each transfer so the source can leave the transferring state; the pending count it
  // returns is not read.
  void EndTransfer() {
    TW_PENDINGXFERS pending{};
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
  }

 private:
  // The manager's callback: only notifications carried with DAT_NULL count, and every call answers
  // success.
  static TW_UINT16 Notified(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg,
                            TW_MEMREF) {
    if (dat == DAT_NULL && msg == MSG_XFERREADY) ready_ = true;
    if (dat == DAT_NULL && msg == MSG_CLOSEDSREQ) closeRequested_ = true;
    return TWRC_SUCCESS;
  }

  HMODULE manager_ = NULL;
  DSMENTRYPROC entry_ = nullptr;
  TW_IDENTITY app_{};
  TW_IDENTITY source_{};
  bool managerOpen_ = false;
  bool enabled_ = false;
  // Shared by every Session; this program makes one at a time.
  static inline bool ready_ = false;
  static inline bool closeRequested_ = false;
};

// Adds the 14-byte file header to a DIB that begins with a 40-byte BITMAPINFOHEADER; the pixel
// offset places pixels right after that header. The file is closed even when a write fails, and
// false is returned if either step fails.
bool WriteBmp(const std::string& path, const BYTE* dib, DWORD dibBytes) {
  BITMAPFILEHEADER header{};
  header.bfType = 0x4D42;
  header.bfSize = 14 + dibBytes;
  header.bfOffBits = 14 + 40;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(&header, 14, 1, file) == 1 && std::fwrite(dib, dibBytes, 1, file) == 1;
  return std::fclose(file) == 0 && ok;
}

// Top-down RGB rows as PNG. libpng reports errors by a long jump back here,
// so nothing this function changes after setjmp lives across it.
bool WritePng(FILE* file, const BYTE* rgb, int width, int height) {
  // The caller opens the file in binary mode and closes it; this function only writes to it.
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (writer == nullptr) return false;
  png_infop info = png_create_info_struct(writer);
  if (info == nullptr) {
    png_destroy_write_struct(&writer, nullptr);
    return false;
  }
  // A nonzero return means libpng jumped back from an error; both structs are destroyed before
  // failing.
  if (setjmp(png_jmpbuf(writer)) != 0) {
    png_destroy_write_struct(&writer, &info);
    return false;
  }
  png_init_io(writer, file);
  png_set_IHDR(writer, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer, info);
  // Rows are packed width * 3 bytes with no padding: a width of 5 gives 15-byte rows.
  const size_t row = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) png_write_row(writer, rgb + y * row);
  png_write_end(writer, info);
  png_destroy_write_struct(&writer, &info);
  return true;
}

// Top-down RGB rows into a PNG, or into a BMP (bottom-up BGR).
bool WriteRgb(const std::string& path, const std::vector<BYTE>& rgb, int width, int height) {
  // Only ".png" or ".PNG" selects PNG; any other ending, ".Png" included, writes a BMP.
  const bool png = path.size() >= 4 && (path.substr(path.size() - 4) == ".png" ||
                                        path.substr(path.size() - 4) == ".PNG");
  const size_t row = static_cast<size_t>(width) * 3;
  // The BMP is bottom-up BGR: with height 3, file row 0 comes from input row 2, and bytes 0 and 2
  // of each pixel are swapped.
  if (!png) {
    std::vector<BYTE> dib(40 + row * height);
    BITMAPINFOHEADER info{};
    info.biSize = 40;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(row * height);
    std::memcpy(dib.data(), &info, 40);
    for (int y = 0; y < height; ++y) {
      const BYTE* from = rgb.data() + (height - 1 - y) * row;
      BYTE* to = dib.data() + 40 + y * row;
      for (int x = 0; x < width; ++x) {
        to[3 * x] = from[3 * x + 2];
        to[3 * x + 1] = from[3 * x + 1];
        to[3 * x + 2] = from[3 * x];
      }
    }
    return WriteBmp(path, dib.data(), static_cast<DWORD>(dib.size()));
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = WritePng(file, rgb.data(), width, height);
  return std::fclose(file) == 0 && ok;
}

// Returns kExitUsage so callers can return it directly; --help prints the same text but exits with
// kExitDone.
int Usage() {
  std::fprintf(
      stderr,
      "usage: vireo-scan --list\n"
      "       vireo-scan [--source NAME] [--cap NAME=VALUE]... [--show-caps]\n"
      "                  [--native FILE.bmp | --memory FILE.png|FILE.bmp | --file FILE.bmp]\n"
      "                  [--timeout SECONDS] [--delay MILLISECONDS]\n"
      "                  [--ui [--action STEP]... [--screenshot FILE.png]] [--no-callback]\n");
  vireo::scan::PrintUiUsage(stderr);
  return kExitUsage;
}

// The transfer the user asked for, once the source has announced it.
int Transfer(Session& session, const std::string& mode, const std::string& output, int timeout) {
  if (mode == "native") {
    // Native mode: the source hands back a global DIB handle, which this code locks, writes, frees
    // and then ends.
    TW_HANDLE bitmap = nullptr;
    if (session.WhenPictureExists(
            [&] { return session.Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &bitmap); },
            timeout) != TWRC_XFERDONE)
      return kExitRefused;
    const BYTE* dib = static_cast<const BYTE*>(GlobalLock(bitmap));
    const BITMAPINFOHEADER info = At<BITMAPINFOHEADER>(dib, 0);
    // The byte count written is the 40-byte header plus biSizeImage.
    const bool ok = WriteBmp(output, dib, 40 + info.biSizeImage);
    GlobalUnlock(bitmap);
    GlobalFree(bitmap);
    session.EndTransfer();
    if (!ok) {
      std::fprintf(stderr, "vireo-scan: cannot write %s\n", output.c_str());
      return kExitRefused;
    }
    std::printf("%s: %ld x %ld, native transfer\n", output.c_str(), static_cast<long>(info.biWidth),
                static_cast<long>(info.biHeight));
  } else if (mode == "memory") {
    TW_SETUPMEMXFER setup{};
    session.Call(DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
    // When the source reports no preferred size, the result is not checked and the buffer is 65535
    // bytes.
    std::vector<BYTE> buffer(setup.Preferred > 0 ? setup.Preferred : 65535);
    std::vector<BYTE> picture;
    int width = 0, height = 0, strips = 0;
    TW_UINT16 rc = TWRC_SUCCESS;
    do {
      TW_IMAGEMEMXFER xfer{};
      xfer.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
      xfer.Memory.Length = static_cast<TW_UINT32>(buffer.size());
      xfer.Memory.TheMem = buffer.data();
      // Only the first strip waits for the picture to exist; each later strip is a single try.
      rc = strips == 0
               ? session.WhenPictureExists(
                     [&] { return session.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer); },
                     timeout)
               : session.Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &xfer);
      if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
        // A first-strip failure was already reported by WhenPictureExists; later ones are reported
        // here.
        if (strips > 0)
          std::fprintf(stderr, "vireo-scan: memory transfer failed: %s\n",
                       ConditionText(session.Condition()));
        return kExitRefused;
      }
      ++strips;
      // Strips come top to bottom; the picture grows with them.
      width = static_cast<int>(xfer.Columns);
      height = std::max(height, static_cast<int>(xfer.YOffset + xfer.Rows));
      const size_t offset = static_cast<size_t>(xfer.YOffset) * xfer.BytesPerRow;
      if (picture.size() < offset + xfer.BytesWritten) picture.resize(offset + xfer.BytesWritten);
      std::memcpy(picture.data() + offset, buffer.data(), xfer.BytesWritten);
    } while (rc == TWRC_SUCCESS);
    session.EndTransfer();
    if (!WriteRgb(output, picture, width, height)) {
      std::fprintf(stderr, "vireo-scan: cannot write %s\n", output.c_str());
      return kExitRefused;
    }
    std::printf("%s: %d x %d, memory transfer in %d strip(s)\n", output.c_str(), width, height,
                strips);
  } else if (mode == "file") {
    // The source writes the file that main set up with DAT_SETUPFILEXFER, so no data pointer is
    // passed.
    if (session.WhenPictureExists(
            [&] { return session.Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr); }, timeout) !=
        TWRC_XFERDONE)
      return kExitRefused;
    session.EndTransfer();
    std::printf("%s: file transfer\n", output.c_str());
  }
  return kExitDone;
}

// ------------------------------------------------------------ --ui

vireo::scan::UiScript* g_script = nullptr;
bool g_scriptDone = false;
bool g_scriptOk = false;

// g_script is non-null only while RunWithDialog runs, so a sync message outside it is dropped.
LRESULT CALLBACK ApplicationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kScriptSync:
      if (g_script != nullptr) g_script->Synced(wParam);
      return 0;
    case kScriptDone:
      g_scriptDone = true;
      g_scriptOk = wParam != 0;
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The application's window: hidden, the owner of the source's dialog and
// the target of the manager's wake-up and the script's messages.
HWND CreateApplicationWindow() {
  // The window is never shown; with no instance handle the class is registered once, since this is
  // called once.
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = ApplicationWindowProc;
  windowClass.lpszClassName = "VireoScanApplication";
  RegisterClassA(&windowClass);
  return CreateWindowExA(0, "VireoScanApplication", "vireo-scan", WS_OVERLAPPEDWINDOW, 0, 0, 320,
                         200, NULL, NULL, NULL, NULL);
}

// Whether a person can use the windows: a display that shows them on a
// screen (the Qt display offscreen only draws).
bool PersonCanClick() {
  // No display backend means nobody sees the dialog; the Qt offscreen platform draws without a
  // screen.
  if (vireo::user::CurrentDisplayBackend() == nullptr) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform == nullptr || std::string(platform) != "offscreen";
}

struct UiOptions {
  bool enabled = false;
  std::vector<vireo::scan::UiStep> steps;
  std::string screenshot;
};

// The source's dialog and an application's message loop until Capture
// announces the transfer, then the transfer; or until the dialog is closed.
int RunWithDialog(Session& session, HWND window, const UiOptions& ui, const std::string& mode,
                  const std::string& output, int timeout, DWORD delayMs) {
  // A screenshot on its own also counts as a script, since it needs the steps to run.
  const bool script = !ui.steps.empty() || !ui.screenshot.empty();
  const bool person = PersonCanClick();
  // With no script and no screen nothing could press Capture, so the error comes before the source
  // is enabled.
  if (!script && !person) {
    std::fprintf(stderr,
                 "vireo-scan: --ui without a screen needs --action steps (e.g. --action "
                 "\"click Capture\"), or a display (VIREO_DISPLAY=qt)\n");
    return kExitUsage;
  }
  if (!session.EnableWithDialog(window)) return kExitRefused;
  std::printf("the source shows its dialog%s\n",
              script ? "" : "; press Capture to scan, or close the dialog");
  std::fflush(stdout);

  vireo::scan::UiScript steps(window, ui.steps, ui.screenshot, delayMs, timeout, stdout);
  // Set before Start so that the script's first kScriptSync already finds it.
  g_script = &steps;
  // Without a script, g_scriptDone starts true, but person is then true too, so the third branch
  // of the loop never fires and only Capture or a close ends the wait.
  g_scriptDone = !script;
  g_scriptOk = true;
  if (script) steps.Start(kScriptDone, kScriptSync);

  int status = kExitNoPicture;
  bool finished = false;
  MSG message{};
  // GetMessageA returns 0 for WM_QUIT and -1 on error; both end the loop.
  while (!finished && GetMessageA(&message, NULL, 0, 0) > 0) {
    session.Handle(message, window);
    // Ready is checked before CloseRequested, so a transfer announced together with a close is
    // still taken.
    if (session.Ready()) {
      std::printf("transfer ready%s\n", mode.empty() ? " (no output file asked for)" : "");
      status = mode.empty() ? kExitDone : Transfer(session, mode, output, timeout);
      finished = true;
    } else if (session.CloseRequested()) {
      std::printf("the dialog was closed: no picture\n");
      finished = true;
    } else if (g_scriptDone && (!g_scriptOk || !person)) {
      // Nobody else will press Capture.
      if (g_scriptOk && mode.empty()) {
        status = kExitDone;
      } else if (g_scriptOk) {
        std::fprintf(stderr, "vireo-scan: the steps ended without Capture: no picture\n");
      }
      finished = true;
    }
  }
  // The person may be in the middle of a step that waits for this thread's
  // loop: keep it running until the person has stopped.
  steps.Stop();
  // Messages are still handled here because a step may be waiting for a kScriptSync that only this
  // loop delivers; Join follows once the script has finished.
  while (script && !steps.Finished()) {
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) session.Handle(message, window);
    Sleep(5);
  }
  steps.Join();
  g_script = nullptr;
  std::fflush(stdout);
  return status;
}

}  // namespace

// Parses all options first, checks them, creates the --ui window, then in one Session lists
// sources, opens the source, sets and shows capabilities, and transfers.
int main(int argc, char** argv) {
  std::string sourceName = "Vireo USB2.0 Camera";
  std::vector<std::string> caps;
  std::string mode, output;
  bool list = false, showCaps = false, callback = true;
  UiOptions ui;
  int timeout = 20;
  // A camera source's first frames come before its automatic exposure has
  // settled; waiting a little gives a properly exposed picture.
  int delayMs = 1500;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the following argument as the option's value, or nullptr when the option is last,
    // which becomes a usage error.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--list") {
      list = true;
    } else if (arg == "--show-caps") {
      showCaps = true;
    } else if (arg == "--ui") {
      ui.enabled = true;
    } else if (arg == "--no-callback") {
      callback = false;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return kExitDone;
    } else if (arg == "--source" || arg == "--cap" || arg == "--timeout" || arg == "--delay" ||
               arg == "--native" || arg == "--memory" || arg == "--file" || arg == "--action" ||
               arg == "--screenshot") {
      const char* value = next();
      if (value == nullptr) return Usage();
      if (arg == "--source") {
        sourceName = value;
      } else if (arg == "--cap") {
        caps.push_back(value);
      } else if (arg == "--timeout") {
        timeout = std::atoi(value);
      } else if (arg == "--delay") {
        delayMs = std::atoi(value);
      } else if (arg == "--action") {
        vireo::scan::UiStep step;
        std::string error;
        if (!vireo::scan::ParseUiStep(value, step, error)) {
          std::fprintf(stderr, "vireo-scan: --action '%s': %s\n", value, error.c_str());
          return kExitUsage;
        }
        ui.steps.push_back(step);
      } else if (arg == "--screenshot") {
        ui.screenshot = value;
      } else if (!mode.empty()) {
        return Usage();
      } else {
        mode = arg.substr(2);
        output = value;
      }
    } else {
      return Usage();
    }
  }
  if ((!ui.steps.empty() || !ui.screenshot.empty()) && !ui.enabled) {
    std::fprintf(stderr, "vireo-scan: --action and --screenshot need --ui\n");
    return kExitUsage;
  }
  // Nothing to do at all is a usage error.
  if (!list && !showCaps && caps.empty() && mode.empty() && !ui.enabled) return Usage();
  // A non-numeric --timeout reads as 0 through atoi and is rejected here.
  if (timeout <= 0 || delayMs < 0) return Usage();

  // Screenshots are needed for --screenshot or for any step of the screenshot kind.
  bool screenshots = !ui.screenshot.empty();
  for (const vireo::scan::UiStep& step : ui.steps) {
    screenshots |= step.kind == vireo::scan::UiStep::Kind::kScreenshot;
  }
  // A screenshot needs a display that draws, with a screen or without; it
  // has to be there before the first window.
  if (screenshots && vireo::user::UseQtDisplay() == nullptr) {
    std::fprintf(stderr, "vireo-scan: --screenshot needs the Qt display (libvireo_user_qt.so)\n");
    return kExitUsage;
  }
  // Stays NULL without --ui, and that NULL is what the manager receives.
  HWND window = NULL;
  if (ui.enabled) {
    window = CreateApplicationWindow();
    if (window == NULL) {
      std::fprintf(stderr, "vireo-scan: the application window could not be made\n");
      return kExitNoSource;
    }
  }

  int status = kExitDone;
  {
    // Scoped so the destructor disables and closes the source on every return, and before the
    // window is destroyed.
    Session session;
    if (!session.Open(window)) return kExitNoSource;
    if (list) {
      std::vector<TW_IDENTITY> sources = session.Sources();
      if (sources.empty()) std::printf("no TWAIN sources installed\n");
      for (const TW_IDENTITY& s : sources) {
        std::printf("%s  (%s, %s; version %u.%u, protocol %u.%u)\n", s.ProductName, s.Manufacturer,
                    s.ProductFamily, s.Version.MajorNum, s.Version.MinorNum, s.ProtocolMajor,
                    s.ProtocolMinor);
      }
      // Listing alone ends here; with other work asked for, the tool goes on to open the source.
      if (mode.empty() && caps.empty() && !showCaps && !ui.enabled) return kExitDone;
    }
    if (!session.OpenSource(sourceName, callback)) return kExitNoSource;
    for (const std::string& cap : caps) {
      // The first refused capability stops the run; the ones set before it stay set on the source.
      if (!session.SetCap(cap)) return kExitRefused;
    }
    if (showCaps) session.ShowCaps();
    if (mode.empty() && !ui.enabled) return kExitDone;

    // File mode's target has to be given before the source is enabled; the name is cut to 255
    // characters and the format is BMP.
    if (mode == "file") {
      TW_SETUPFILEXFER setup{};
      std::strncpy(setup.FileName, output.c_str(), 255);
      setup.Format = TWFF_BMP;
      if (session.Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup) != TWRC_SUCCESS) {
        std::fprintf(stderr, "vireo-scan: the source cannot write to %s\n", output.c_str());
        return kExitRefused;
      }
    }
    if (ui.enabled) {
      status =
          RunWithDialog(session, window, ui, mode, output, timeout, static_cast<DWORD>(delayMs));
    } else {
      // Without --ui: wait for the ready notice, pump for the delay so exposure settles, then
      // transfer.
      if (!session.Enable()) return kExitRefused;
      std::printf("transfer ready, acquiring by %s transfer\n", mode.c_str());
      if (delayMs > 0) session.Pump(static_cast<DWORD>(delayMs));
      status = Transfer(session, mode, output, timeout);
    }
  }
  if (window != NULL) DestroyWindow(window);
  return status;
}
