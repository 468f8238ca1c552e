// vireo-capture --properties: the filter's property frame (camera settings
// page and video size page) opened on the running capture. Headless, a
// script of --action steps drives the pages as a person would (drag a
// slider, type, step a spin, click) and the resulting camera settings are
// printed.
#pragma once

#include <dshow.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vireo::capture {

// One scripted step.
struct PropertyAction {
  enum class Kind {
    kSlider,  // drag a slider to `value`
    kType,    // replace an edit box's text with `text`
    kSpin,    // step a spin control `value` times (negative: down)
    kClick,   // click the control named `target`
    kPage,    // show the frame's page `target`
    kWait,    // let frames flow for `value` milliseconds, messages pumped
    kApply,   // the frame's Apply button
    kOk,      // OK: apply and close
    kCancel,  // Cancel: close without applying
    kScreenshot,  // save the frame as shown to the PNG file `text`
  };
  Kind kind = Kind::kWait;
  std::string target;
  std::string text;
  long value = 0;
};

struct PropertyOptions {
  bool enabled = false;
  std::vector<PropertyAction> actions;
};

// Takes --properties and every --action STEP out of argv (the rest is left
// for the capture's own options). Returns false, with a message on stderr,
// for a step it cannot read.
bool TakePropertyOptions(int& argc, char** argv, PropertyOptions& options);

// Reads one step; on failure `error` says why.
bool ParsePropertyAction(const std::string& text, PropertyAction& action, std::string& error);

// The usage lines of the two options.
void PrintPropertyUsage(std::FILE* out);

// Opens the frame on `filter` (its settings page) and `pin` (its size page)
// and runs the steps; without steps, shows the frame until it is closed. The
// frame is closed with OK after the last step unless a step closed it.
// Prints the camera settings to `out` afterwards. Returns 0, or 1 when the
// frame could not be opened or a step failed.
int RunPropertyScript(IBaseFilter* filter, IPin* pin, const PropertyOptions& options,
                      std::FILE* out);

}  // namespace vireo::capture
