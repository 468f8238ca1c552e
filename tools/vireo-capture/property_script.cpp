/*
 * Adds a scripted way to drive the filter's property pages during a capture. TakePropertyOptions
 * removes --properties and each --action STEP from argv before the main option parser sees them,
 * and ParsePropertyAction turns each step into a PropertyAction. RunPropertyScript gathers the
 * pages that the filter and its pin name and opens them in one property frame through the testing
 * driver. It hands each action in order to a ScriptRunner, which finds and operates the page
 * controls, then closes the frame with OK if the script left it open. Finally it prints the
 * camera's settings, read back through IVireo.
 */
#include "tools/vireo-capture/property_script.h"

#include <dshow.h>
#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dshow/ivireo.h"
#include "script_words.h"
#include "settingspage/setup_page_ids.h"
#include "vireo/com/com_ptr.h"
#include "vireo/testing/property_frame.h"
#include "vireo/testing/user_testing.h"
#include "vireo/user/display_backend.h"

namespace vireo::capture {
namespace {

using vireo::tools::Lower;
using vireo::tools::ParseNumber;
using vireo::tools::SplitWords;

}  // namespace

// Reads one step into action, which is reset first so fields from a previous step never carry
// over. The first word, lower-cased, picks the kind, and wants checks the argument count, writing
// the expected form into error on a mismatch. Numbers go into action.value, names and captions
// into target, and typed text or the screenshot path into text.
bool ParsePropertyAction(const std::string& text, PropertyAction& action, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(text, words, error)) return false;
  if (words.empty()) {
    error = "the step is empty";
    return false;
  }
  action = PropertyAction{};
  const std::string verb = Lower(words[0]);
  // words is not empty here, so the subtraction cannot wrap.
  const size_t arguments = words.size() - 1;
  auto wants = [&](size_t low, size_t high, const char* form) {
    if (arguments >= low && arguments <= high) return true;
    error = std::string("write it as '") + form + "'";
    return false;
  };

  if (verb == "slider") {
    if (!wants(2, 2, "slider NAME POSITION")) return false;
    action.kind = PropertyAction::Kind::kSlider;
    action.target = words[1];
    if (!ParseNumber(words[2], 0, 65535, action.value)) {
      error = "the slider position '" + words[2] + "' is not a number from 0 to 65535";
      return false;
    }
    return true;
  }
  if (verb == "type") {
    if (!wants(2, 2, "type NAME TEXT")) return false;
    action.kind = PropertyAction::Kind::kType;
    action.target = words[1];
    action.text = words[2];
    return true;
  }
  if (verb == "spin") {
    if (!wants(2, 3, "spin NAME up|down [COUNT]")) return false;
    action.kind = PropertyAction::Kind::kSpin;
    action.target = words[1];
    const std::string direction = Lower(words[2]);
    if (direction != "up" && direction != "down") {
      error = "a spin goes up or down, not '" + words[2] + "'";
      return false;
    }
    long count = 1;
    if (arguments == 3 && !ParseNumber(words[3], 1, 100000, count)) {
      error = "the spin count '" + words[3] + "' is not a positive number";
      return false;
    }
    // The direction is folded into the sign of value: 'spin Gain down 3' stores -3 and 'spin Gain
    // up' stores 1.
    action.value = direction == "up" ? count : -count;
    return true;
  }
  if (verb == "click") {
    if (!wants(1, 1, "click CAPTION")) return false;
    action.kind = PropertyAction::Kind::kClick;
    action.target = words[1];
    return true;
  }
  if (verb == "page") {
    if (!wants(1, 1, "page settings|size")) return false;
    action.kind = PropertyAction::Kind::kPage;
    action.target = words[1];
    return true;
  }
  if (verb == "wait") {
    if (!wants(1, 1, "wait MILLISECONDS")) return false;
    action.kind = PropertyAction::Kind::kWait;
    if (!ParseNumber(words[1], 0, 600000, action.value)) {
      error = "wait wants milliseconds from 0 to 600000, not '" + words[1] + "'";
      return false;
    }
    return true;
  }
  if (verb == "apply" || verb == "ok" || verb == "cancel") {
    // These steps take no arguments, so the expected form is just the verb itself.
    if (!wants(0, 0, verb.c_str())) return false;
    action.kind = verb == "apply" ? PropertyAction::Kind::kApply
                  : verb == "ok"  ? PropertyAction::Kind::kOk
                                  : PropertyAction::Kind::kCancel;
    return true;
  }
  if (verb == "screenshot") {
    if (!wants(1, 1, "screenshot FILE.png")) return false;
    action.kind = PropertyAction::Kind::kScreenshot;
    action.text = words[1];
    return true;
  }
  error = "unknown step '" + words[0] +
          "' (slider, type, spin, click, page, wait, apply, ok, cancel, screenshot)";
  return false;
}

// Compacts argv in place: every argument other than --properties and --action with its step moves
// down, and argc is set to the count kept. For 'prog --properties -n 5 --action ok' the result is
// 'prog -n 5' with argc 3. Errors are printed straight to stderr, and the function returns false.
bool TakePropertyOptions(int& argc, char** argv, PropertyOptions& options) {
  // Index 0, the program name, always stays.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--properties") {
      options.enabled = true;
    } else if (arg == "--action") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vireo-capture: --action needs a step (see --help)\n");
        return false;
      }
      PropertyAction action;
      std::string error;
      if (!ParsePropertyAction(argv[++i], action, error)) {
        std::fprintf(stderr, "vireo-capture: --action '%s': %s\n", argv[i], error.c_str());
        return false;
      }
      options.actions.push_back(action);
    } else {
      argv[kept++] = argv[i];
    }
  }
  // kept never exceeds the original argc, so this write stays within argv and keeps it ended by a
  // null entry, as main's argv is.
  argv[kept] = nullptr;
  argc = kept;
  // Checked after the loop, so --properties may come before or after the steps.
  if (!options.actions.empty() && !options.enabled) {
    std::fprintf(stderr, "vireo-capture: --action needs --properties\n");
    return false;
  }
  return true;
}

void PrintPropertyUsage(std::FILE* out) {
  std::fprintf(
      out,
      "      --properties       open the filter's property pages (camera settings, video\n"
      "                         size) on the running capture; headless, run the --action\n"
      "                         steps, close with OK and print the camera settings\n"
      "      --action STEP      one step, in order (quote captions with blanks):\n"
      "                           slider NAME POS   drag a slider (Gamma, Contrast, Saturation,\n"
      "                                             Target, ExpTime, Gain, R, G, B)\n"
      "                           type NAME TEXT    type into that row's edit box\n"
      "                           spin NAME up|down [N]  step that row's spin control\n"
      "                           click CAPTION     click a button, check box or radio\n"
      "                                             (e.g. AE, SAVE, DEFAULT, \"B Group\",\n"
      "                                             \"640 * 480\"); a control id works too\n"
      "                           page settings|size  show a page\n"
      "                           wait MS           let frames flow\n"
      "                           apply | ok | cancel  the frame's buttons\n"
      "                           screenshot FILE   save the frame as shown (PNG)\n");
}

// ------------------------------------------------------------ running a script

namespace {

namespace ut = vireo::testing;
using vireo::com::ComPtr;
using vireo::settingspage::NumberControls;

// The pages of one object, from its ISpecifyPropertyPages.
void AddPagesOf(IUnknown* object, std::vector<ut::FramePage>& pages) {
  // A null object, or one without ISpecifyPropertyPages, adds no pages and is not treated as an
  // error.
  ComPtr<ISpecifyPropertyPages> specify;
  if (object == nullptr ||
      FAILED(object->QueryInterface(IID_ISpecifyPropertyPages, specify.PutVoid()))) {
    return;
  }
  CAUUID list{};
  if (FAILED(specify->GetPages(&list))) return;
  // Each page is paired with the object it came from as its only object, so the filter's pages
  // edit the filter and the pin's pages edit the pin.
  for (ULONG i = 0; i < list.cElems; ++i) pages.push_back({list.pElems[i], {object}});
  // GetPages allocates the CLSID array with the COM task allocator, and the caller must free it.
  // The CLSIDs have already been copied into pages.
  CoTaskMemFree(list.pElems);
}

// Carries out script actions on an open property frame. It only borrows the frame driver and the
// output stream, so both must outlive it.
class ScriptRunner {
 public:
  ScriptRunner(ut::PropertyFrameDriver& frame, std::FILE* out) : frame_(frame), out_(out) {}

  bool Run(const PropertyAction& action);

 private:
  // Clicks the page's tab when that page is not the one shown or its window has not been created
  // yet. Tabs are controls numbered from kFrameFirstTab by page index. The returned page window
  // can still be null.
  HWND ShowPage(size_t index) {
    if (frame_.ShownPage() != index || frame_.PageWindow(index) == nullptr) {
      ut::Click(GetDlgItem(frame_.Window(), ut::kFrameFirstTab + static_cast<int>(index)));
    }
    return frame_.PageWindow(index);
  }
  // The settings page: the page that has the gamma slider.
  HWND SettingsPage() {
    // Showing each page in turn creates its window. The search leaves shown either the first page
    // that has the slider or, when none has it, the last page tried.
    for (size_t i = 0; i < frame_.PageCount(); ++i) {
      HWND page = ShowPage(i);
      if (page != nullptr && GetDlgItem(page, IDC_GAMMA_SLIDER) != nullptr) return page;
    }
    return nullptr;
  }
  HWND FindClickable(const std::string& target);
  bool Fail(const std::string& message) {
    std::fprintf(stderr, "vireo-capture: %s\n", message.c_str());
    return false;
  }

  ut::PropertyFrameDriver& frame_;
  std::FILE* out_;
};

HWND ScriptRunner::FindClickable(const std::string& target) {
  long id = 0;
  // A target that parses as a number is taken as a control id, so '1001' is looked up by id;
  // anything else is matched by caption.
  const bool numeric = ParseNumber(target, 0, 65535, id);
  // The page on show first, then the others.
  std::vector<size_t> order = {frame_.ShownPage()};
  for (size_t i = 0; i < frame_.PageCount(); ++i) {
    if (i != frame_.ShownPage()) order.push_back(i);
  }
  for (size_t index : order) {
    HWND page = frame_.PageWindow(index);
    // A page whose window does not exist yet is shown to create it, which may change the shown
    // page.
    if (page == nullptr) page = ShowPage(index);
    if (page == nullptr) continue;
    HWND control =
        numeric ? GetDlgItem(page, static_cast<int>(id)) : ut::FindControlByText(page, target);
    if (control != nullptr) {
      // The search may have shown other pages, so the page holding the control is shown again
      // before the control is returned for clicking.
      ShowPage(index);
      return control;
    }
  }
  return nullptr;
}

bool ScriptRunner::Run(const PropertyAction& action) {
  using Kind = PropertyAction::Kind;
  // Every step needs the frame. After an ok or cancel step the frame is closed, and any later step
  // fails here.
  if (!frame_.IsOpen()) return Fail("the property frame is already closed");
  switch (action.kind) {
    case Kind::kSlider:
    case Kind::kType:
    case Kind::kSpin: {
      // The target names a row of the settings page. The row gives the ids of its slider, edit box
      // and spin control, and the action kind picks one of them.
      const NumberControls* row = vireo::tools::FindSettingsRow(action.target);
      if (row == nullptr) return Fail("no slider named '" + action.target + "'");
      HWND page = SettingsPage();
      if (page == nullptr) return Fail("the frame has no camera settings page");
      const int id = action.kind == Kind::kSlider ? row->slider
                     : action.kind == Kind::kType ? row->edit
                                                  : row->spin;
      HWND control = GetDlgItem(page, id);
      // A disabled control is refused rather than operated, so the script fails instead of the
      // step silently having no effect.
      if (!ut::IsEffectivelyEnabled(control)) {
        return Fail("'" + action.target +
                    "' is disabled (automatic exposure or colour "
                    "enhancement decides)");
      }
      if (action.kind == Kind::kSlider) {
        ut::DragSlider(control, static_cast<int>(action.value));
      } else if (action.kind == Kind::kType) {
        ut::TypeText(control, action.text);
      } else {
        ut::StepUpDown(control, static_cast<int>(action.value));
      }
      // The row's edit box shows its value, so its text is printed as the result of any of the
      // three actions.
      std::fprintf(out_, "  %s %s: now %s\n",
                   action.kind == Kind::kSlider ? "slider"
                   : action.kind == Kind::kType ? "typed"
                                                : "spin",
                   action.target.c_str(), ut::ControlText(GetDlgItem(page, row->edit)).c_str());
      return true;
    }
    case Kind::kClick: {
      HWND control = FindClickable(action.target);
      if (control == nullptr) return Fail("no control '" + action.target + "' on the pages");
      if (!ut::IsEffectivelyEnabled(control)) return Fail("'" + action.target + "' is disabled");
      ut::Click(control);
      std::fprintf(out_, "  clicked %s\n", action.target.c_str());
      return true;
    }
    case Kind::kPage: {
      const std::string which = Lower(action.target);
      long index = -1;
      // 'settings' and 'setup' both mean the page that has the gamma slider.
      if (which == "settings" || which == "setup") {
        if (SettingsPage() == nullptr) return Fail("the frame has no camera settings page");
        return true;
      }
      if (which == "size") {
        for (size_t i = 0; i < frame_.PageCount(); ++i) {
          // The size page is recognised as one with a control of id 1001 and no gamma slider, so
          // the settings page is never taken for it.
          HWND page = frame_.PageWindow(i) != nullptr ? frame_.PageWindow(i) : ShowPage(i);
          if (page != nullptr && GetDlgItem(page, 1001) != nullptr &&
              GetDlgItem(page, IDC_GAMMA_SLIDER) == nullptr) {
            ShowPage(i);
            return true;
          }
        }
        return Fail("the frame has no video size page");
      }
      // Any other word must be a page number counted from 1; 'page 2' shows index 1.
      if (!ParseNumber(which, 1, static_cast<long>(frame_.PageCount()), index)) {
        return Fail("page is settings, size or a number from 1 to " +
                    std::to_string(frame_.PageCount()));
      }
      ShowPage(static_cast<size_t>(index - 1));
      return true;
    }
    case Kind::kScreenshot: {
      // Pending messages are handled first, so the window is captured only after the earlier steps
      // have been processed.
      ut::ProcessPendingMessages();
      if (!vireo::user::SaveWindowScreenshot(frame_.Window(), action.text)) {
        std::fprintf(stderr, "vireo-capture: the screenshot %s could not be saved\n",
                     action.text.c_str());
        return false;
      }
      std::fprintf(out_, "  screenshot %s\n", action.text.c_str());
      return true;
    }
    case Kind::kWait: {
      // The frame's thread keeps handling its messages while frames flow.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(action.value);
      // The do-while pumps messages at least once, even for 'wait 0'. The 5 ms sleep between
      // rounds means the wait can run a few milliseconds past end.
      do {
        ut::ProcessPendingMessages();
        Sleep(5);
      } while (std::chrono::steady_clock::now() < end);
      return true;
    }
    case Kind::kApply:
    case Kind::kOk:
    case Kind::kCancel: {
      // Apply is the frame's own button; OK and Cancel use the standard dialog ids.
      const int id = action.kind == Kind::kApply ? ut::kFrameApplyButton
                     : action.kind == Kind::kOk  ? IDOK
                                                 : IDCANCEL;
      HWND button = GetDlgItem(frame_.Window(), id);
      // A disabled Apply button means nothing is pending, and that counts as success, not failure.
      if (action.kind == Kind::kApply && !ut::IsEffectivelyEnabled(button)) {
        std::fprintf(out_, "  apply: nothing to apply\n");
        return true;
      }
      ut::Click(button);
      std::fprintf(out_, "  %s\n",
                   action.kind == Kind::kApply ? "applied"
                   : action.kind == Kind::kOk  ? "OK"
                                               : "cancelled");
      return true;
    }
  }
  // Reached only for a kind the switch does not list.
  return false;
}

// Reads the settings back through the filter's IVireo and prints them; nothing is printed when the
// filter lacks IVireo.
void PrintCamera(IBaseFilter* filter, IPin* pin, std::FILE* out) {
  ComPtr<IVireo> vireo;
  ComPtr<IVireo> pinVireo;
  if (filter != nullptr) filter->QueryInterface(IID_IVireo, vireo.PutVoid());
  if (pin != nullptr) pin->QueryInterface(IID_IVireo, pinVireo.PutVoid());
  if (!vireo) return;
  INT size = -1;
  (pinVireo ? pinVireo.Get() : vireo.Get())->GetVideoSize(&size);
  // The getters' results are not checked. Every variable starts at zero, so any value left unset
  // prints as zero or off.
  BYTE group = 0, gamma = 0, contrast = 0, saturation = 0, target = 0, speed = 0;
  BYTE r = 0, g = 0, b = 0;
  BOOL enable = 0, autoExposure = 0, autoWhiteBalance = 0, mono = 0, vflip = 0, hflip = 0, hz = 0;
  WORD exposure = 0, gain = 0;
  DWORD rowTime = 0;
  vireo->GetParameterGroup(&group);
  vireo->GetGamma(&gamma);
  vireo->GetContrast(&contrast);
  vireo->GetSaturation(&enable, &saturation);
  vireo->GetExposure(&autoExposure, &target, &exposure, &gain);
  vireo->GetWhiteBalance(&autoWhiteBalance, &r, &g, &b);
  vireo->GetMonoMode(&mono);
  vireo->GetVFlip(&vflip);
  vireo->GetHFlip(&hflip);
  vireo->GetSpeed(&speed);
  vireo->GetPowerFrequency(&hz);
  vireo->GetRowTime(&rowTime);
  std::fprintf(out, "Camera settings (IVireo):\n");
  // group & 3 keeps the index within 0 to 3, so one of A to D is printed.
  std::fprintf(out, "  video size %d, parameter group %c\n", size, 'A' + (group & 3));
  std::fprintf(out, "  gamma %u, contrast %u, colour enhancement %s, saturation %u\n", gamma,
               contrast, enable ? "on" : "off", saturation);
  std::fprintf(out, "  exposure %s, target %u, exposure time %u rows, gain %u, row time %u us\n",
               autoExposure ? "automatic" : "manual", target, exposure, gain,
               static_cast<unsigned>(rowTime));
  std::fprintf(out, "  white balance r %u g %u b %u%s\n", r, g, b,
               autoWhiteBalance ? " (one-push pending)" : "");
  // hz prints as 50 Hz when non-zero and as 60 Hz when zero.
  std::fprintf(out, "  mono %s, vertical flip %s, horizontal mirror %s, speed %s, %s\n",
               mono ? "on" : "off", vflip ? "on" : "off", hflip ? "on" : "off",
               speed ? "high" : "normal", hz ? "50 Hz" : "60 Hz");
}

}  // namespace

// Returns 0 when every step ran, and 1 when there are no pages, the frame cannot open or a step
// fails.
int RunPropertyScript(IBaseFilter* filter, IPin* pin, const PropertyOptions& options,
                      std::FILE* out) {
  std::vector<ut::FramePage> pages;
  // The filter's pages come first, then the pin's, and page numbers in the script follow this
  // order.
  AddPagesOf(filter, pages);
  AddPagesOf(pin, pages);
  if (pages.empty()) {
    std::fprintf(stderr, "vireo-capture: the filter names no property pages\n");
    return 1;
  }
  HRESULT hr = E_FAIL;
  std::unique_ptr<ut::PropertyFrameDriver> frame =
      ut::OpenPropertyFrame(nullptr, L"Torka K7Q 3.1M Camera Properties", pages, &hr);
  if (!frame) {
    std::fprintf(stderr, "vireo-capture: the property frame could not be opened (0x%08X)\n",
                 static_cast<unsigned>(hr));
    return 1;
  }
  // Lets the new frame handle its initial messages before the first step looks for its pages.
  ut::ProcessPendingMessages();
  std::fprintf(out, "Property frame open (%zu pages)\n", frame->PageCount());
  int status = 0;
  ScriptRunner runner(*frame, out);
  for (const PropertyAction& action : options.actions) {
    // The first failing step stops the script. Later steps are skipped, but the frame is still
    // closed below.
    if (!runner.Run(action)) {
      status = 1;
      break;
    }
  }
  // Closed with OK unless the script closed it.
  if (frame->IsOpen()) {
    ut::Click(GetDlgItem(frame->Window(), IDOK));
    std::fprintf(out, "  OK\n");
  }
  // The frame is destroyed before the settings are read, so the printout shows the state after the
  // frame has closed.
  frame.reset();
  PrintCamera(filter, pin, out);
  // Flushed here so that everything printed to out has been written before the function returns.
  std::fflush(out);
  return status;
}

}  // namespace vireo::capture
