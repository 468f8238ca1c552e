// The property frame a client opens on objects (OleCreatePropertyFrame): a
// dialog with one tab button per page, the page area, and OK, Cancel and
// Apply. Each page gets a site, the objects, and is activated into the page
// area when first shown. Apply is enabled when a page reports itself dirty
// and applies only the pages that say they are dirty. Closing deactivates,
// disconnects and releases every page.
#include <objbase.h>
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime_support.h"
#include "vireo/testing/property_frame.h"

namespace vireo::dshow::runtime {
namespace {

using vireo::testing::FramePage;
using vireo::testing::kFrameApplyButton;
using vireo::testing::kFrameFirstTab;

// Declared ahead so PageSite can hold a back pointer; PageSite::OnStatusChange is defined once
// PropertyFrame is complete.
class PropertyFrame;

// The frame as one page sees it.
class PageSite final : public IPropertyPageSite {
 public:
  // Starts with one reference, which the FrameEntry owns and releases in Close.
  PageSite(PropertyFrame* frame, LCID locale) : frame_(frame), locale_(locale) {}

  // Exposes only IUnknown and IPropertyPageSite; any other request gets a cleared pointer and
  // E_NOINTERFACE.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  // The destructor is private, so dropping the last reference here is the only way a site is
  // destroyed.
  STDMETHODIMP_(ULONG) Release() override {
    const LONG count = InterlockedDecrement(&refs_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  STDMETHODIMP OnStatusChange(DWORD dwFlags) override;
  STDMETHODIMP GetLocaleID(LCID* pLocaleID) override {
    if (pLocaleID == nullptr) return E_POINTER;
    *pLocaleID = locale_;
    return S_OK;
  }
  // No container is offered; the out pointer is cleared so callers never see garbage.
  STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override {
    if (ppUnk != nullptr) *ppUnk = nullptr;
    return E_NOTIMPL;
  }
  // S_FALSE tells the page that the frame did not handle the keystroke itself.
  STDMETHODIMP TranslateAccelerator(MSG* pMsg) override { return S_FALSE; }

  // The frame is gone; a page that keeps its site talks to nobody.
  void Detach() { frame_ = nullptr; }

 private:
  ~PageSite() = default;
  PropertyFrame* frame_;
  const LCID locale_;
  // Volatile LONG as required by the Interlocked functions used in AddRef and Release.
  volatile LONG refs_ = 1;
};

// Per-page state. connected is set once SetObjects succeeded and is undone with SetObjects(0,
// nullptr). active is set once Activate succeeded and needs Deactivate. Close undoes each only
// when its flag is set.
struct FrameEntry {
  ComPtr<IPropertyPage> page;
  PageSite* site = nullptr;  // owned reference
  std::vector<ComPtr<IUnknown>> objects;
  std::wstring title;
  SIZE size{0, 0};
  bool connected = false;
  bool active = false;
  HWND window = nullptr;  // the page's dialog while active
};

// Owned through a unique_ptr and reached from the window through GWLP_USERDATA. FrameProc acts
// only while that pointer's window_ still equals the window handling the message.
class PropertyFrame final : public vireo::testing::PropertyFrameDriver {
 public:
  // A frame destroyed while still open still deactivates, disconnects and releases its pages.
  ~PropertyFrame() override { Close(); }

  static HRESULT Open(HWND owner, int x, int y, const std::wstring& caption,
                      const std::vector<FramePage>& pages, LCID locale,
                      std::unique_ptr<PropertyFrame>& frame);

  HWND Window() const override { return window_; }
  bool IsOpen() const override { return window_ != nullptr; }
  size_t PageCount() const override { return entries_.size(); }
  // Indexes past the end give nullptr rather than failing.
  HWND PageWindow(size_t index) const override {
    return index < entries_.size() ? entries_[index].window : nullptr;
  }
  size_t ShownPage() const override { return shown_; }
  IPropertyPage* Page(size_t index) const override {
    return index < entries_.size() ? entries_[index].page.Get() : nullptr;
  }

  // Disables the owner and pumps the thread's messages until the frame
  // closes.
  void RunModal();

  void OnPageStatus(DWORD flags);

 private:
  // Private, so every frame comes from Open with its pages and window already set up.
  PropertyFrame() = default;

  HRESULT CreatePages(const std::vector<FramePage>& pages, LCID locale);
  HRESULT CreateWindowAndShow(HWND owner, int x, int y, const std::wstring& caption);
  void ShowPage(size_t index);
  // Applies every page that reports itself dirty; false when one failed
  // (the frame stays open then).
  bool ApplyPages();
  void UpdateApplyButton();
  void Close();

  HWND FindPageWindow(const std::vector<HWND>& before) const;
  std::vector<HWND> Children() const;

  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool OnCommand(WPARAM wParam);

  std::vector<FrameEntry> entries_;
  HWND window_ = nullptr;
  HWND owner_ = nullptr;
  RECT pageArea_{0, 0, 0, 0};
  // Index of the page last chosen; it stays 0 when there are no pages.
  size_t shown_ = 0;
  // Makes Close run once, even when it is reached again from the destructor or during window
  // destruction.
  bool closing_ = false;
};

STDMETHODIMP PageSite::OnStatusChange(DWORD dwFlags) {
  if (frame_ != nullptr) frame_->OnPageStatus(dwFlags);
  return S_OK;
}

// The caller's frame is set only when both steps succeed. On failure the unique_ptr destroys the
// half-built frame, and its Close undoes whatever was connected or activated.
HRESULT PropertyFrame::Open(HWND owner, int x, int y, const std::wstring& caption,
                            const std::vector<FramePage>& pages, LCID locale,
                            std::unique_ptr<PropertyFrame>& frame) {
  std::unique_ptr<PropertyFrame> created(new PropertyFrame);
  HRESULT hr = created->CreatePages(pages, locale);
  if (SUCCEEDED(hr)) hr = created->CreateWindowAndShow(owner, x, y, caption);
  if (FAILED(hr)) return hr;  // the destructor disconnects what was connected
  frame = std::move(created);
  return S_OK;
}

HRESULT PropertyFrame::CreatePages(const std::vector<FramePage>& pages, LCID locale) {
  // Every entry exists before any page is created, so Close can walk them all after a failure
  // part-way. Entries not reached stay default and are skipped.
  entries_.resize(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    FrameEntry& entry = entries_[i];
    HRESULT hr = CoCreateInstance(pages[i].clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  entry.page.PutVoid());
    if (FAILED(hr)) return hr;
    // The site is stored in the entry before SetPageSite, so a failure still leaves it for Close
    // to release.
    entry.site = new PageSite(this, locale);
    hr = entry.page->SetPageSite(entry.site);
    if (FAILED(hr)) return hr;
    std::vector<IUnknown*> raw;
    // Each object gets its own reference held by the entry for the page's lifetime. A null object
    // fails the whole open with E_POINTER.
    for (IUnknown* object : pages[i].objects) {
      if (object == nullptr) return E_POINTER;
      object->AddRef();
      entry.objects.emplace_back(ComPtr<IUnknown>::Adopt(object));
      raw.push_back(object);
    }
    // An empty object list is passed as a count of 0 with a null array.
    hr = entry.page->SetObjects(static_cast<ULONG>(raw.size()), raw.empty() ? nullptr : raw.data());
    if (FAILED(hr)) return hr;
    // Set only after SetObjects succeeded, so Close disconnects only pages that were connected.
    entry.connected = true;

    PROPPAGEINFO info{};
    info.cb = sizeof(info);
    hr = entry.page->GetPageInfo(&info);
    if (FAILED(hr)) return hr;
    if (info.pszTitle != nullptr) entry.title = info.pszTitle;
    entry.size = info.size;
    // The page allocates these strings with the COM task allocator, so the frame frees them. The
    // title was already copied, and CoTaskMemFree accepts null.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
  }
  return S_OK;
}

// Hides every other active page, activates the chosen one on its first showing, and only re-shows
// it afterwards. An out-of-range index, or a frame with no window, does nothing.
void PropertyFrame::ShowPage(size_t index) {
  if (index >= entries_.size() || window_ == nullptr) return;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i != index && entries_[i].active) entries_[i].page->Show(SW_HIDE);
  }
  FrameEntry& entry = entries_[index];
  if (!entry.active) {
    // Snapshot of the frame's children before activation, so the dialog the page adds can be told
    // apart.
    const std::vector<HWND> before = Children();
    // If Activate fails the page stays inactive and is tried again the next time its tab is
    // clicked. shown_ still moves to it.
    if (SUCCEEDED(entry.page->Activate(window_, &pageArea_, TRUE))) {
      entry.active = true;
      entry.window = FindPageWindow(before);
    }
  } else {
    entry.page->Show(SW_SHOW);
  }
  shown_ = index;
}

// Only ever enables Apply; it is disabled again only by UpdateApplyButton after an apply.
void PropertyFrame::OnPageStatus(DWORD flags) {
  if (flags & PROPPAGESTATUS_DIRTY) EnableWindow(GetDlgItem(window_, kFrameApplyButton), TRUE);
}

void PropertyFrame::UpdateApplyButton() {
  bool dirty = false;
  for (FrameEntry& entry : entries_) {
    // IsPageDirty counts as dirty only when it returns S_OK; S_FALSE or an error count as clean.
    if (entry.connected && entry.page->IsPageDirty() == S_OK) dirty = true;
  }
  EnableWindow(GetDlgItem(window_, kFrameApplyButton), dirty ? TRUE : FALSE);
}

// Keeps applying after one page fails, so the others still take effect. A page whose Apply failed
// usually stays dirty, leaving Apply enabled.
bool PropertyFrame::ApplyPages() {
  bool ok = true;
  for (FrameEntry& entry : entries_) {
    if (!entry.connected || entry.page->IsPageDirty() != S_OK) continue;
    if (FAILED(entry.page->Apply())) ok = false;
  }
  UpdateApplyButton();
  return ok;
}

// Pages are deactivated first, while the frame window they live in still exists. Then each page
// loses its objects and site before it is released, and the frame window goes last.
void PropertyFrame::Close() {
  if (closing_) return;
  closing_ = true;
  for (FrameEntry& entry : entries_) {
    if (entry.active) entry.page->Deactivate();
    entry.active = false;
    entry.window = nullptr;
  }
  for (FrameEntry& entry : entries_) {
    if (entry.connected) entry.page->SetObjects(0, nullptr);
    entry.connected = false;
    if (entry.page && entry.site != nullptr) entry.page->SetPageSite(nullptr);
    if (entry.site != nullptr) {
      // Detached before the release, so a page that still holds the site reaches no frame through
      // it.
      entry.site->Detach();
      entry.site->Release();
      entry.site = nullptr;
    }
    entry.page.Reset();
    entry.objects.clear();
  }
  // window_ is cleared before DestroyWindow. Messages sent during destruction then fail
  // FrameProc's check, and RunModal and IsOpen see the frame as closed.
  if (window_ != nullptr) {
    HWND window = window_;
    window_ = nullptr;
    DestroyWindow(window);
  }
}

// Closing destroys the pages' dialogs and the frame's buttons; it runs
// from a posted message, after the click that asked for it has been handled.
constexpr UINT kCloseFrame = WM_APP + 0x51;

// Handles only button clicks. It returns whether the click was handled, so FrameProc can pass
// anything else to DefWindowProcA.
bool PropertyFrame::OnCommand(WPARAM wParam) {
  const int id = LOWORD(wParam);
  if (HIWORD(wParam) != BN_CLICKED) return false;
  if (id == IDOK) {
    // A page that cannot apply keeps the frame open, as its user expects
    // to correct the value.
    if (ApplyPages()) PostMessageA(window_, kCloseFrame, 0, 0);
    return true;
  }
  if (id == IDCANCEL) {
    PostMessageA(window_, kCloseFrame, 0, 0);
    return true;
  }
  if (id == kFrameApplyButton) {
    ApplyPages();
    return true;
  }
  // Tab ids run contiguously from kFrameFirstTab. With three pages, kFrameFirstTab+2 shows page 2
  // and kFrameFirstTab+3 is not handled.
  if (id >= kFrameFirstTab && id < kFrameFirstTab + static_cast<int>(entries_.size())) {
    ShowPage(static_cast<size_t>(id - kFrameFirstTab));
    return true;
  }
  return false;
}

// The user data is set only after CreateWindowExA returns, so messages sent during creation go to
// DefWindowProcA. So do messages arriving after Close has cleared window_.
LRESULT CALLBACK PropertyFrame::FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* frame = reinterpret_cast<PropertyFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (frame != nullptr && frame->window_ == hwnd) {
    if (message == WM_COMMAND && frame->OnCommand(wParam)) return 0;
    if (message == WM_CLOSE) {
      // The close box cancels.
      PostMessageA(hwnd, kCloseFrame, 0, 0);
      return 0;
    }
    if (message == kCloseFrame) {
      frame->Close();
      return 0;
    }
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Direct children of the frame in z-order, walked through GW_HWNDNEXT.
std::vector<HWND> PropertyFrame::Children() const {
  std::vector<HWND> children;
  for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// The page's dialog: the child of the frame that its activation added.
HWND PropertyFrame::FindPageWindow(const std::vector<HWND>& before) const {
  // The tab and command buttons exist before the first ShowPage, so they are in the snapshot and
  // the page's dialog is the first new child.
  for (HWND child : Children()) {
    if (std::find(before.begin(), before.end(), child) == before.end()) return child;
  }
  return nullptr;
}

constexpr char kFrameClass[] = "VireoPropertyFrame";
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kTabWidth = 110;

HRESULT PropertyFrame::CreateWindowAndShow(HWND owner, int x, int y,
                                           const std::wstring& caption) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA windowClass{};
  // The class is registered once per module; later frames find it and reuse it.
  if (!GetClassInfoA(instance, kFrameClass, &windowClass)) {
    windowClass.lpfnWndProc = FrameProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kFrameClass;
    if (RegisterClassA(&windowClass) == 0) return E_FAIL;
  }

  // The page area fits the largest page; the buttons sit under it.
  LONG pageWidth = 3 * kButtonWidth + 2 * 6;
  LONG pageHeight = 0;
  for (const FrameEntry& entry : entries_) {
    pageWidth = std::max(pageWidth, entry.size.cx);
    pageHeight = std::max(pageHeight, entry.size.cy);
  }
  // One kTabWidth per page: three pages need 330 pixels, wider than the 237 the three command
  // buttons need with their 6-pixel gaps.
  pageWidth = std::max(pageWidth, static_cast<LONG>(entries_.size()) * kTabWidth);
  const int tabTop = kMargin;
  // The page area starts below the tab row, at 7 + 23 + 4 = 34, and is as tall as the tallest
  // page.
  pageArea_ = {kMargin, tabTop + kButtonHeight + 4, kMargin + pageWidth,
               tabTop + kButtonHeight + 4 + pageHeight};
  const int buttonTop = pageArea_.bottom + kMargin;
  // The client rectangle adds the right margin and the button row. AdjustWindowRectEx turns it
  // into the outer size that style and frame need.
  RECT outer = {0, 0, pageArea_.right + kMargin, buttonTop + kButtonHeight + kMargin};
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  AdjustWindowRectEx(&outer, style, FALSE, WS_EX_DLGMODALFRAME);

  POINT origin = {x, y};
  // x and y are in the owner's client coordinates; a popup is placed in screen coordinates.
  if (owner != nullptr) ClientToScreen(owner, &origin);
  owner_ = owner;
  window_ = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFrameClass,
                            Utf8FromWide(caption.c_str()).c_str(), style, origin.x, origin.y,
                            outer.right - outer.left, outer.bottom - outer.top, owner, nullptr,
                            instance, nullptr);
  if (window_ == nullptr) return E_OUTOFMEMORY;
  // Only from this point does FrameProc route messages to this frame.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

  for (size_t i = 0; i < entries_.size(); ++i) {
    // Each tab is kTabWidth - 2 wide, leaving a 2-pixel gap between neighbours.
    CreateWindowExA(0, "Button", Utf8FromWide(entries_[i].title.c_str()).c_str(),
                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                    kMargin + static_cast<int>(i) * kTabWidth, tabTop, kTabWidth - 2,
                    kButtonHeight, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFrameFirstTab + i)), instance,
                    nullptr);
  }
  const int right = pageArea_.right;
  struct Button {
    const char* text;
    int id;
    DWORD style;
    int left;
  };
  // Right-aligned to the page area: Apply at right - 75, Cancel 81 further left, OK another 81.
  // Apply starts disabled until a page reports itself dirty.
  const Button buttons[] = {
      {"OK", IDOK, BS_DEFPUSHBUTTON, right - 3 * kButtonWidth - 12},
      {"Cancel", IDCANCEL, BS_PUSHBUTTON, right - 2 * kButtonWidth - 6},
      {"&Apply", kFrameApplyButton, BS_PUSHBUTTON | WS_DISABLED, right - kButtonWidth},
  };
  for (const Button& button : buttons) {
    CreateWindowExA(0, "Button", button.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | button.style,
                    button.left, buttonTop, kButtonWidth, kButtonHeight, window_,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)), instance, nullptr);
  }

  // The first page is activated before the frame becomes visible.
  if (!entries_.empty()) ShowPage(0);
  ShowWindow(window_, SW_SHOW);
  return S_OK;
}

// The owner is disabled only if it was enabled, and the same condition re-enables it. The loop
// ends once Close clears window_.
void PropertyFrame::RunModal() {
  const bool ownerEnabled = owner_ != nullptr && IsWindowEnabled(owner_);
  if (ownerEnabled) EnableWindow(owner_, FALSE);
  MSG msg;
  while (window_ != nullptr) {
    // GetMessageA returns 0 for WM_QUIT and -1 on error; either one ends the frame.
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) {
      // WM_QUIT belongs to the application's own loop: close and pass it on.
      Close();
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // window_ is checked again because a dispatched message may have closed the frame.
    // IsDialogMessageA gives the frame Tab, Enter and Escape handling.
    if (window_ != nullptr && IsDialogMessageA(window_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (ownerEnabled) EnableWindow(owner_, TRUE);
}

}  // namespace
}  // namespace vireo::dshow::runtime

namespace vireo::testing {

// Opens a frame at the owner's origin with the user's default language and returns it without a
// modal loop, so the caller drives it. On failure it returns null, with the status in result when
// given.
std::unique_ptr<PropertyFrameDriver> OpenPropertyFrame(HWND owner, const wchar_t* caption,
                                                       const std::vector<FramePage>& pages,
                                                       HRESULT* result) {
  std::unique_ptr<vireo::dshow::runtime::PropertyFrame> frame;
  const HRESULT hr = vireo::dshow::runtime::PropertyFrame::Open(
      owner, 0, 0, caption != nullptr ? caption : L"", pages, static_cast<LCID>(GetUserDefaultLangID()), frame);
  if (result != nullptr) *result = hr;
  return frame;
}

}  // namespace vireo::testing

// Every page receives the same object list. The call returns only after the frame closes, and S_OK
// does not say whether OK or Cancel closed it. The reserved arguments are ignored.
extern "C" HRESULT STDAPICALLTYPE OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y,
                                                         LPCOLESTR lpszCaption, ULONG cObjects,
                                                         LPUNKNOWN* ppUnk, ULONG cPages,
                                                         LPCLSID pPageClsID, LCID lcid,
                                                         DWORD dwReserved, LPVOID pvReserved) {
  // Null arrays are accepted only together with a count of zero.
  if ((cObjects != 0 && ppUnk == nullptr) || (cPages != 0 && pPageClsID == nullptr)) {
    return E_POINTER;
  }
  std::vector<vireo::testing::FramePage> pages(cPages);
  for (ULONG i = 0; i < cPages; ++i) {
    pages[i].clsid = pPageClsID[i];
    // Copies only the pointers; CreatePages adds each page's own references.
    pages[i].objects.assign(ppUnk, ppUnk + cObjects);
  }
  std::unique_ptr<vireo::dshow::runtime::PropertyFrame> frame;
  const HRESULT hr = vireo::dshow::runtime::PropertyFrame::Open(
      hwndOwner, static_cast<int>(x), static_cast<int>(y), lpszCaption != nullptr ? lpszCaption : L"",
      pages, lcid, frame);
  if (FAILED(hr)) return hr;
  frame->RunModal();
  return S_OK;
}
