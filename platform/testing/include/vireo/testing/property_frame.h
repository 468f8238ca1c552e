// The property frame without its modal loop, for tests and tools: the pages
// are created, connected and shown, and the caller drives the frame with
// injected input (vireo/testing/user_input.h) while it pumps the thread's
// messages. OleCreatePropertyFrame is the same frame run modally.
#pragma once

#include <objbase.h>
#include <ocidl.h>
#include <windows.h>

#include <memory>
#include <vector>

namespace vireo::testing {

// Control identifiers of the frame's own buttons.
inline constexpr int kFrameOkButton = IDOK;
inline constexpr int kFrameCancelButton = IDCANCEL;
inline constexpr int kFrameApplyButton = 0x3021;
// The tab of page i is the button kFrameFirstTab + i, captioned with the
// page's title.
inline constexpr int kFrameFirstTab = 0x3100;

// One page and the objects it edits. The frame keeps a reference to each
// object while it is open.
struct FramePage {
  CLSID clsid;
  std::vector<IUnknown*> objects;
};

class PropertyFrameDriver {
 public:
  virtual ~PropertyFrameDriver() = default;
  // The frame window; NULL once the frame is closed.
  virtual HWND Window() const = 0;
  virtual bool IsOpen() const = 0;
  virtual size_t PageCount() const = 0;
  // The dialog of page `index` while it is active (pages are activated when
  // first shown and stay active until the frame closes), else NULL.
  virtual HWND PageWindow(size_t index) const = 0;
  virtual size_t ShownPage() const = 0;
  // The page as the frame holds it (no reference added).
  virtual IPropertyPage* Page(size_t index) const = 0;
};

// Opens a frame owned by `owner` (may be NULL) showing `pages`, the first
// one active. On failure returns null and the reason in *result.
__attribute__((visibility("default"))) std::unique_ptr<PropertyFrameDriver> OpenPropertyFrame(
    HWND owner, const wchar_t* caption, const std::vector<FramePage>& pages, HRESULT* result);

}  // namespace vireo::testing
