// A camera object for the settings page that records every IVireo call the
// page makes, in order, with its arguments. It keeps one settings record per
// parameter group and loads another group's record on a group switch, as the
// camera object does; its one-push answer is programmable, so the page's
// polling can be checked call by call.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dshow/ivireo.h"

namespace vireo::settingspage_test {

// The default member values form the starting record for `live` and for every stored group.
struct CameraRecord {
  INT size = 1;
  BOOL autoWhiteBalance = 0;
  BYTE r = 105, g = 64, b = 122;
  BOOL autoExposure = 1;
  BYTE target = 100;
  WORD exposureTime = 300;
  WORD analogGain = 20;
  BYTE speed = 0;
  BYTE gamma = 100;
  BYTE contrast = 30;
  BOOL enableSaturation = 1;
  BYTE saturation = 100;
  BOOL mono = 0;
  BOOL vflip = 1;
  BOOL hflip = 1;
  BOOL fiftyHertz = 1;
};

class RecordingCamera final : public IVireo {
 public:
  // The live record and the stored groups (group 0 stored = live at start).
  CameraRecord live;
  // Indexed by group number; only numbers 0 to 3 are accepted by SetParameterGroup.
  CameraRecord stored[4];
  // The group whose slot SaveSettings writes and whose record `live` was last loaded from.
  BYTE group = 0;
  // One string per call, in call order, formatted like "SetWhiteBalance(1,105,64,122)".
  std::vector<std::string> calls;

  // One-push answer: after this many GetWhiteBalance calls that follow a
  // request, the flag reads 0 and the gains become `measured*`; -1: never.
  int answerAfterPolls = -1;
  BYTE measuredR = 90, measuredG = 64, measuredB = 140;
  // QueryInterface for IVireo succeeds with a null pointer.
  bool nullInterface = false;

  // Swapping hands over the recorded calls and leaves the list empty, so each check sees only the
  // calls made since the last take.
  std::vector<std::string> TakeCalls() {
    std::vector<std::string> taken;
    taken.swap(calls);
    return taken;
  }

  // IUnknown (lifetime belongs to the test).
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // A null out pointer is rejected before anything is written.
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    // With nullInterface, the call still reports S_OK but hands back null and takes no reference,
    // so the page's handling of that combination can be checked.
    if (riid == IID_IVireo) {
      *ppv = nullInterface ? nullptr : static_cast<IVireo*>(this);
      if (*ppv != nullptr) AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Only counts; Release never deletes, even at zero, and References lets a test check that the
  // page's AddRef and Release calls balance.
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }
  ULONG References() const { return refs_; }

  STDMETHODIMP GetVideoSize(INT* size) override {
    Log("GetVideoSize");
    *size = live.size;
    return S_OK;
  }
  STDMETHODIMP SetVideoSize(INT size) override {
    Log("SetVideoSize", size);
    live.size = size;
    return S_OK;
  }
  STDMETHODIMP GetWhiteBalance(BOOL* flag, BYTE* r, BYTE* g, BYTE* b) override {
    Log("GetWhiteBalance");
    // Each GetWhiteBalance counts as a poll only while the auto flag is set and answers are
    // enabled. With answerAfterPolls 2, after SetWhiteBalance(1, ...) the first poll returns flag
    // 1 with the old gains and the second returns 0 with 90, 64, 140. With 0, the first poll
    // answers.
    if (live.autoWhiteBalance && answerAfterPolls >= 0 && ++polls_ >= answerAfterPolls) {
      live.autoWhiteBalance = 0;
      live.r = measuredR;
      live.g = measuredG;
      live.b = measuredB;
    }
    *flag = live.autoWhiteBalance;
    *r = live.r;
    *g = live.g;
    *b = live.b;
    return S_OK;
  }
  // Stores the flag and gains as given and restarts the poll count whatever the flag.
  STDMETHODIMP SetWhiteBalance(BOOL flag, BYTE r, BYTE g, BYTE b) override {
    Log("SetWhiteBalance", flag, r, g, b);
    live.r = r;
    live.g = g;
    live.b = b;
    live.autoWhiteBalance = flag;
    polls_ = 0;
    return S_OK;
  }
  STDMETHODIMP GetExposure(BOOL* a, BYTE* t, WORD* e, WORD* g) override {
    Log("GetExposure");
    *a = live.autoExposure;
    *t = live.target;
    *e = live.exposureTime;
    *g = live.analogGain;
    return S_OK;
  }
  STDMETHODIMP SetExposure(BOOL a, BYTE t, WORD e, WORD g) override {
    Log("SetExposure", a, t, e, g);
    live.autoExposure = a;
    live.target = t;
    live.exposureTime = e;
    live.analogGain = g;
    return S_OK;
  }
  STDMETHODIMP GetSpeed(BYTE* s) override {
    Log("GetSpeed");
    *s = live.speed;
    return S_OK;
  }
  STDMETHODIMP SetSpeed(BYTE s) override {
    Log("SetSpeed", s);
    live.speed = s;
    return S_OK;
  }
  STDMETHODIMP GetGamma(BYTE* v) override {
    Log("GetGamma");
    *v = live.gamma;
    return S_OK;
  }
  STDMETHODIMP SetGamma(BYTE v) override {
    Log("SetGamma", v);
    live.gamma = v;
    return S_OK;
  }
  STDMETHODIMP GetContrast(BYTE* v) override {
    Log("GetContrast");
    *v = live.contrast;
    return S_OK;
  }
  STDMETHODIMP SetContrast(BYTE v) override {
    Log("SetContrast", v);
    live.contrast = v;
    return S_OK;
  }
  STDMETHODIMP GetSaturation(BOOL* e, BYTE* s) override {
    Log("GetSaturation");
    *e = live.enableSaturation;
    *s = live.saturation;
    return S_OK;
  }
  STDMETHODIMP SetSaturation(BOOL e, BYTE s) override {
    Log("SetSaturation", e, s);
    live.enableSaturation = e;
    live.saturation = s;
    return S_OK;
  }
  STDMETHODIMP GetMonoMode(BOOL* v) override {
    Log("GetMonoMode");
    *v = live.mono;
    return S_OK;
  }
  STDMETHODIMP SetMonoMode(BOOL v) override {
    Log("SetMonoMode", v);
    live.mono = v;
    return S_OK;
  }
  STDMETHODIMP GetVFlip(BOOL* v) override {
    Log("GetVFlip");
    *v = live.vflip;
    return S_OK;
  }
  STDMETHODIMP SetVFlip(BOOL v) override {
    Log("SetVFlip", v);
    live.vflip = v;
    return S_OK;
  }
  STDMETHODIMP SetPowerFrequency(BOOL v) override {
    Log("SetPowerFrequency", v);
    live.fiftyHertz = v;
    return S_OK;
  }
  STDMETHODIMP GetPowerFrequency(BOOL* v) override {
    Log("GetPowerFrequency");
    *v = live.fiftyHertz;
    return S_OK;
  }
  STDMETHODIMP SaveSettings() override {
    Log("SaveSettings");
    // Copies the whole live record into the current group's slot.
    stored[group] = live;
    return S_OK;
  }
  STDMETHODIMP SetParameterGroup(BYTE n) override {
    Log("SetParameterGroup", n);
    // Choosing the current group or a number of 4 or more is logged but changes nothing. Otherwise
    // the stored record replaces `live`, discarding any unsaved live changes.
    if (n != group && n < 4) {
      group = n;
      live = stored[n];
    }
    return S_OK;
  }
  STDMETHODIMP GetParameterGroup(BYTE* n) override {
    Log("GetParameterGroup");
    *n = group;
    return S_OK;
  }
  STDMETHODIMP GetHFlip(BOOL* v) override {
    Log("GetHFlip");
    *v = live.hflip;
    return S_OK;
  }
  STDMETHODIMP SetHFlip(BOOL v) override {
    Log("SetHFlip", v);
    live.hflip = v;
    return S_OK;
  }
  STDMETHODIMP GetRowTime(DWORD* t) override {
    Log("GetRowTime");
    *t = 0;
    return S_OK;
  }

 private:
  // A fold over the arguments casts each to long and joins them with commas, so BYTE and BOOL
  // values print as numbers, for example "SetGamma(100)"; with no arguments the result is
  // "Name()".
  template <typename... Args>
  void Log(const char* name, Args... args) {
    std::string call = name;
    call += '(';
    bool first = true;
    ((call += (first ? "" : ","), call += std::to_string(static_cast<long>(args)), first = false),
     ...);
    call += ')';
    calls.push_back(call);
  }

  // Starts at 1, standing for the test's own reference.
  ULONG refs_ = 1;
  // Polls since the last SetWhiteBalance, compared against answerAfterPolls.
  int polls_ = 0;
};

}  // namespace vireo::settingspage_test
