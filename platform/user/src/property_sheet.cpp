// Modal property sheets: a frame with a tab strip, the pages created from
// their templates as child dialogs when first shown, OK / Cancel / Apply,
// and the PSN_* notifications to the pages.
#include <commctrl.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "user_internal.h"
#include "vireo/win32/resources.h"

namespace vireo::user {

// PropertySheetA builds a modal frame sized to the largest page template, with a tab control
// holding one item per page and OK, Cancel, optional Apply and Help buttons, then runs the modal
// loop. The Sheet hangs off the frame's GWLP_USERDATA and is read by SheetDialogProc, which routes
// button commands, tab changes and PSM_* messages. Each page is created from its template as a
// child dialog the first time ShowPage reaches it, and is given a pointer to its own
// PROPSHEETPAGEA copy. Leaving a page sends PSN_KILLACTIVE, while OK, Apply and Cancel send
// PSN_APPLY, PSN_QUERYCANCEL and PSN_RESET only to pages already created.
HWND CreateDialogFromTemplate(HINSTANCE instance, const win32::DialogResource& t, HWND parent,
                              DLGPROC proc, LPARAM param, bool modal);

namespace {

// Child id of the tab control. The remaining sizes are frame client pixels.
constexpr int kTabId = 0x3020;
constexpr int kMargin = 7;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

struct Page {
  PROPSHEETPAGEA description{};  // the copy WM_INITDIALOG points to
  // Null until the page is first shown.
  HWND window = nullptr;
  std::string title;
};

struct Sheet {
  HWND window = nullptr;
  HWND tab = nullptr;
  // Pages are held by pointer so each description keeps its address while the vector grows, since
  // the page dialog was handed that address.
  std::vector<std::unique_ptr<Page>> pages;
  // -1 until the first page is shown.
  int current = -1;
  RECT display{};  // page area, sheet client coordinates
  // Set once every created page has accepted PSN_APPLY.
  bool applied = false;
};

}  // namespace

}  // namespace vireo::user

// The object behind an HPROPSHEETPAGE: a copy of the caller's page description.
struct _PSP {
  PROPSHEETPAGEA description;
};

namespace vireo::user {
namespace {

Sheet* SheetOf(HWND hwnd) {
  // Null until PropertySheetA stores the Sheet, so SheetDialogProc ignores earlier messages.
  return reinterpret_cast<Sheet*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

std::string ResourceText(HINSTANCE instance, LPCSTR text) {
  if (text == nullptr) return {};
  // A resource id is loaded as a string through LoadStringA into a 512-byte buffer.
  if (!IS_INTRESOURCE(text)) return text;
  char buffer[512];
  LoadStringA(instance, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)), buffer,
              sizeof buffer);
  return buffer;
}

const win32::DialogResource* PageTemplate(const PROPSHEETPAGEA& p) {
  // In-memory templates yield null, so such pages make PropertySheetA fail with -1.
  if (p.dwFlags & PSP_DLGINDIRECT) return nullptr;
  return win32::FindDialogResource(p.hInstance, p.pszTemplate, GetUserDefaultLangID());
}

SIZE PageSize(const win32::DialogResource& t) {
  int baseX, baseY;
  if (t.style & DS_SETFONT) {
    DialogFont(t.fontName, t.pointSize, &baseX, &baseY);
  } else {
    DialogFont("System", 0, &baseX, &baseY);
  }
  // Dialog units become pixels as x*baseX/4 and y*baseY/8: a 212x188 template with bases 6 and 13
  // gives 318x305.
  return SIZE{t.cx * baseX / 4, t.cy * baseY / 8};
}

LRESULT NotifyPage(Sheet* sheet, Page* page, UINT code, LPARAM lParam) {
  // Uncreated or destroyed pages answer 0, which callers read as consent.
  if (page == nullptr || page->window == nullptr || !IsWindow(page->window)) return 0;
  PSHNOTIFY nm{};
  nm.hdr.hwndFrom = sheet->window;
  nm.hdr.idFrom = 0;
  nm.hdr.code = code;
  nm.lParam = lParam;
  return SendMessageA(page->window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
}

bool CreatePage(Sheet* sheet, Page* page) {
  // Calling it again for a page that already has a window does nothing.
  if (page->window != nullptr) return true;
  const win32::DialogResource* t = PageTemplate(page->description);
  if (t == nullptr) return false;
  if ((page->description.dwFlags & PSP_USECALLBACK) && page->description.pfnCallback != nullptr) {
    // A zero answer to PSPCB_CREATE stops the page from being created.
    if (!page->description.pfnCallback(nullptr, PSPCB_CREATE, &page->description)) return false;
  }
  win32::DialogResource child = *t;
  // The popup frame bits and visibility are stripped and the page made a child control, so it sits
  // inside the frame hidden until ShowPage shows it.
  child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE)) |
                WS_CHILD | DS_CONTROL;
  child.x = 0;
  child.y = 0;
  page->window = CreateDialogFromTemplate(page->description.hInstance, child, sheet->window,
                                          page->description.pfnDlgProc,
                                          reinterpret_cast<LPARAM>(&page->description), false);
  if (page->window == nullptr) return false;
  // The page is moved to the display area's top-left and keeps its template size.
  SetWindowPos(page->window, HWND_TOP, sheet->display.left, sheet->display.top, 0, 0,
               SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

// Leaves the current page (PSN_KILLACTIVE; a non-zero answer keeps it).
bool LeaveCurrent(Sheet* sheet) {
  if (sheet->current < 0) return true;
  Page* page = sheet->pages[sheet->current].get();
  if (NotifyPage(sheet, page, PSN_KILLACTIVE, 0) != 0) return false;
  return true;
}

void ShowPage(Sheet* sheet, int index) {
  // An index out of range or a page that fails to create leaves the current page as it was.
  if (index < 0 || index >= static_cast<int>(sheet->pages.size())) return;
  Page* page = sheet->pages[index].get();
  if (!CreatePage(sheet, page)) return;
  if (sheet->current >= 0 && sheet->current != index) {
    HWND old = sheet->pages[sheet->current]->window;
    if (old != nullptr) ShowWindow(old, SW_HIDE);
  }
  sheet->current = index;
  // The tab selection is set here so programmatic switches (PSM_SETCURSEL, a refused apply) keep
  // the tab in step.
  SendMessageA(sheet->tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  LRESULT answer = NotifyPage(sheet, page, PSN_SETACTIVE, 0);
  (void)answer;  // -1 would ask for another page; a single-direction sheet keeps this one
  ShowWindow(page->window, SW_SHOW);
  HWND first = GetNextDlgTabItem(page->window, nullptr, FALSE);
  // Before the frame is visible, as for the start page, focus is only recorded as the frame's
  // lastFocus.
  if (first != nullptr && IsWindowVisible(sheet->window)) {
    SetFocus(first);
  } else if (first != nullptr) {
    std::lock_guard lock(TableLock());
    if (auto w = FindWindowState(sheet->window)) w->lastFocus = first;
  }
}

// OK (ok = true) or Apply: every created page gets PSN_APPLY; a page that
// refuses becomes current and the sheet stays.
bool ApplyAll(Sheet* sheet, bool ok) {
  // A PSN_KILLACTIVE refusal stops the apply before any page gets PSN_APPLY. lParam is TRUE for
  // OK.
  if (!LeaveCurrent(sheet)) return false;
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    Page* page = sheet->pages[i].get();
    if (page->window == nullptr) continue;
    LRESULT answer = NotifyPage(sheet, page, PSN_APPLY, ok ? TRUE : FALSE);
    // PSNRET_INVALID switches to the refusing page, while PSNRET_INVALID_NOCHANGEPAGE leaves the
    // current page shown. Pages earlier in the list have already applied.
    if (answer == PSNRET_INVALID || answer == PSNRET_INVALID_NOCHANGEPAGE) {
      if (answer == PSNRET_INVALID) ShowPage(sheet, static_cast<int>(i));
      return false;
    }
  }
  sheet->applied = true;
  // Apply is disabled again after a full apply.
  if (HWND apply = GetDlgItem(sheet->window, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
  return true;
}

void Cancel(Sheet* sheet) {
  // A non-zero PSN_QUERYCANCEL answer keeps the sheet open. Otherwise every created page gets
  // PSN_RESET and the sheet ends with 0.
  if (sheet->current >= 0 &&
      NotifyPage(sheet, sheet->pages[sheet->current].get(), PSN_QUERYCANCEL, 0) != 0) {
    return;
  }
  for (auto& page : sheet->pages) {
    if (page->window != nullptr) NotifyPage(sheet, page.get(), PSN_RESET, 0);
  }
  EndDialog(sheet->window, 0);
}

INT_PTR Answer(HWND hwnd, LRESULT value) {
  // Dialog results travel in DWLP_MSGRESULT; TRUE marks the message handled.
  SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, value);
  return TRUE;
}

INT_PTR CALLBACK SheetDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Sheet* sheet = SheetOf(hwnd);
  if (sheet == nullptr) return FALSE;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // The sheet ends with 1 only after every created page accepted.
          if (ApplyAll(sheet, true)) EndDialog(hwnd, 1);
          return TRUE;
        case IDCANCEL:
          Cancel(sheet);
          return TRUE;
        case ID_APPLY_NOW:
          ApplyAll(sheet, false);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom != sheet->tab) return FALSE;
      // Answering TRUE to TCN_SELCHANGING cancels the tab switch when the current page refuses to
      // be left.
      if (header->code == TCN_SELCHANGING) return Answer(hwnd, LeaveCurrent(sheet) ? FALSE : TRUE);
      if (header->code == TCN_SELCHANGE) {
        // The tab index equals the page index because items were inserted in page order.
        ShowPage(sheet, static_cast<int>(SendMessageA(sheet->tab, TCM_GETCURSEL, 0, 0)));
        return TRUE;
      }
      return FALSE;
    }
    case PSM_CHANGED:
      // Apply is enabled by any PSM_CHANGED and disabled by PSM_UNCHANGED, with no count of pages
      // kept.
      if (HWND apply = GetDlgItem(hwnd, ID_APPLY_NOW)) EnableWindow(apply, TRUE);
      return Answer(hwnd, 0);
    case PSM_UNCHANGED:
      if (HWND apply = GetDlgItem(hwnd, ID_APPLY_NOW)) EnableWindow(apply, FALSE);
      return Answer(hwnd, 0);
    case PSM_GETCURRENTPAGEHWND:
      return Answer(hwnd, sheet->current >= 0
                              ? reinterpret_cast<LRESULT>(sheet->pages[sheet->current]->window)
                              : 0);
    case PSM_GETTABCONTROL:
      return Answer(hwnd, reinterpret_cast<LRESULT>(sheet->tab));
    case PSM_SETCURSEL:
      // The answer is TRUE even when the current page refused to be left.
      if (LeaveCurrent(sheet)) ShowPage(sheet, static_cast<int>(wParam));
      return Answer(hwnd, TRUE);
    case PSM_APPLY:
      return Answer(hwnd, ApplyAll(sheet, false));
    case PSM_QUERYSIBLINGS:
      // Created pages are asked in order, and the first non-zero answer is returned.
      for (auto& page : sheet->pages) {
        if (page->window == nullptr) continue;
        LRESULT r = SendMessageA(page->window, PSM_QUERYSIBLINGS, wParam, lParam);
        if (r != 0) return Answer(hwnd, r);
      }
      return Answer(hwnd, 0);
    case PSM_PRESSBUTTON: {
      int id = wParam == PSBTN_OK         ? IDOK
               : wParam == PSBTN_CANCEL   ? IDCANCEL
               : wParam == PSBTN_APPLYNOW ? ID_APPLY_NOW
                                          : 0;
      // The click is posted, so the button's work runs through WM_COMMAND after this message
      // returns. Unknown buttons do nothing.
      if (id != 0) PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      return Answer(hwnd, TRUE);
    }
    case PSM_CANCELTOCLOSE:
      if (HWND cancel = GetDlgItem(hwnd, IDCANCEL)) SetWindowTextA(cancel, "Close");
      if (HWND ok = GetDlgItem(hwnd, IDOK)) EnableWindow(ok, FALSE);
      return Answer(hwnd, 0);
    default:
      return FALSE;
  }
}

}  // namespace

LRESULT CALLBACK PropertySheetProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefDlgProcA(hwnd, message, wParam, lParam);
}

}  // namespace vireo::user

using namespace vireo::user;

extern "C" {

// At most sizeof(PROPSHEETPAGEA) bytes are copied, and dwSize 0 counts as the full size. The rest
// of a smaller copy stays zero. PSPCB_ADDREF receives the copy, not the caller's structure.
HPROPSHEETPAGE WINAPI CreatePropertySheetPageA(LPCPROPSHEETPAGEA page) {
  if (page == nullptr) return nullptr;
  auto* handle = new _PSP{};
  std::memcpy(&handle->description, page,
              std::min<size_t>(page->dwSize != 0 ? page->dwSize : sizeof(PROPSHEETPAGEA),
                               sizeof(PROPSHEETPAGEA)));
  if ((page->dwFlags & PSP_USECALLBACK) && page->pfnCallback != nullptr) {
    page->pfnCallback(nullptr, PSPCB_ADDREF, &handle->description);
  }
  return handle;
}

BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  // PSPCB_RELEASE is not sent here.
  delete page;
  return TRUE;
}

INT_PTR WINAPI PropertySheetA(LPCPROPSHEETHEADERA header) {
  // -1 covers a null header, no pages, modeless sheets, a missing template, a failed frame, and a
  // start page that cannot be shown.
  if (header == nullptr || header->nPages == 0) return -1;
  if (header->dwFlags & PSH_MODELESS) return -1;  // only modal sheets are offered
  auto sheet = std::make_unique<Sheet>();
  for (UINT i = 0; i < header->nPages; ++i) {
    auto page = std::make_unique<Page>();
    if (header->dwFlags & PSH_PROPSHEETPAGE) {
      const auto* bytes = reinterpret_cast<const BYTE*>(header->ppsp);
      size_t offset = 0;
      // Entries may differ in size, so entry i is reached by adding up the dwSize of each earlier
      // entry: sizes 60 and 72 put the third entry at offset 132.
      for (UINT k = 0; k < i; ++k) {
        const auto* p = reinterpret_cast<const PROPSHEETPAGEA*>(bytes + offset);
        offset += p->dwSize != 0 ? p->dwSize : sizeof(PROPSHEETPAGEA);
      }
      const auto* p = reinterpret_cast<const PROPSHEETPAGEA*>(bytes + offset);
      std::memcpy(&page->description, p,
                  std::min<size_t>(p->dwSize != 0 ? p->dwSize : sizeof(PROPSHEETPAGEA),
                                   sizeof(PROPSHEETPAGEA)));
    } else {
      if (header->phpage[i] == nullptr) return -1;
      page->description = header->phpage[i]->description;
    }
    const vireo::win32::DialogResource* t = PageTemplate(page->description);
    if (t == nullptr) return -1;
    // PSP_USETITLE takes pszTitle, which may be a string id; otherwise the template caption is
    // used.
    page->title = (page->description.dwFlags & PSP_USETITLE)
                      ? ResourceText(page->description.hInstance, page->description.pszTitle)
                      : (t->caption != nullptr ? t->caption : "");
    sheet->pages.push_back(std::move(page));
  }
  // The sheet fits the largest page.
  SIZE pageSize{0, 0};
  for (auto& page : sheet->pages) {
    SIZE s = PageSize(*PageTemplate(page->description));
    pageSize.cx = std::max(pageSize.cx, s.cx);
    pageSize.cy = std::max(pageSize.cy, s.cy);
  }
  // For a 318x305 page, the display starts at (7,7) and the tab rectangle at (3,-19) to (333,316).
  // After the shift the tab sits at (7,7) to (337,342) and the display at (11,33).
  RECT tabRect{kMargin, kMargin, kMargin + pageSize.cx, kMargin + pageSize.cy};
  RECT display = tabRect;
  // Display area → tab control rectangle (same arithmetic as TCM_ADJUSTRECT).
  tabRect.left -= 4;
  tabRect.right += 4;
  tabRect.top -= 26;
  tabRect.bottom += 4;
  OffsetRect(&display, 4, 26);
  OffsetRect(&tabRect, 4, 26);
  // Client width 337+7 = 344; client height adds a margin, the button row and another margin:
  // 342+7+23+7 = 379.
  int clientWidth = tabRect.right + kMargin;
  int clientHeight = tabRect.bottom + kMargin + kButtonHeight + kMargin;
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;
  DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT outer{0, 0, clientWidth, clientHeight};
  // Grows the client size by the frame's borders and caption to get the window size.
  AdjustWindowRectEx(&outer, style, FALSE, exStyle);
  int width = outer.right - outer.left;
  int height = outer.bottom - outer.top;
  // The owner is the root of the given parent. The sheet is centred over it when it is visible and
  // not minimized, else over the work area.
  HWND owner = header->hwndParent != nullptr ? GetAncestor(header->hwndParent, GA_ROOT) : nullptr;
  RECT reference;
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &reference);
  } else {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &reference, 0);
  }
  int x = (reference.left + reference.right - width) / 2;
  int y = (reference.top + reference.bottom - height) / 2;
  std::string caption = ResourceText(header->hInstance, header->pszCaption);
  if (header->dwFlags & PSH_PROPTITLE) caption = "Properties for " + caption;
  // "#32770" is the standard dialog class.
  HWND window = CreateWindowExA(exStyle, "#32770", caption.c_str(), style, x, y, width, height,
                                owner, nullptr, header->hInstance, nullptr);
  if (window == nullptr) return -1;
  {
    std::lock_guard lock(TableLock());
    auto w = FindWindowState(window);
    // Marks the frame as a dialog run by SheetDialogProc, with IDOK as the default button.
    w->isDialog = true;
    w->dialogProc = SheetDialogProc;
    int baseX, baseY;
    w->font = DialogFont("MS Shell Dlg", 8, &baseX, &baseY);
    w->baseUnitX = baseX;
    w->baseUnitY = baseY;
    w->defaultId = IDOK;
  }
  sheet->window = window;
  sheet->display = display;
  // The Sheet is attached before the tab and buttons are created, so their creation messages
  // already find it.
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sheet.get()));
  sheet->tab = CreateWindowExA(
      0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, tabRect.left, tabRect.top,
      tabRect.right - tabRect.left, tabRect.bottom - tabRect.top, window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kTabId)), header->hInstance, nullptr);
  for (size_t i = 0; i < sheet->pages.size(); ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    // The tab item text points into the page's title string.
    item.pszText = sheet->pages[i]->title.data();
    SendMessageA(sheet->tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  struct ButtonSpec {
    int id;
    const char* text;
    DWORD style;
    bool enabled;
  };
  // Apply starts disabled until a page sends PSM_CHANGED.
  std::vector<ButtonSpec> buttons = {{IDOK, "OK", BS_DEFPUSHBUTTON, true},
                                     {IDCANCEL, "Cancel", BS_PUSHBUTTON, true}};
  if (!(header->dwFlags & PSH_NOAPPLYNOW)) {
    buttons.push_back({ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON, false});
  }
  if (header->dwFlags & PSH_HASHELP) buttons.push_back({IDHELP, "Help", BS_PUSHBUTTON, true});
  // Buttons are right-aligned: three buttons in a 344-wide client start at 344-7-3*81+6 = 100, and
  // the last ends at 337, one margin from the edge.
  int bx = clientWidth - kMargin - static_cast<int>(buttons.size()) * (kButtonWidth + kButtonGap) +
           kButtonGap;
  int by = tabRect.bottom + kMargin;
  for (const ButtonSpec& b : buttons) {
    HWND button = CreateWindowExA(0, "Button", b.text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | b.style,
                                  bx, by, kButtonWidth, kButtonHeight, window,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)),
                                  header->hInstance, nullptr);
    if (!b.enabled) EnableWindow(button, FALSE);
    bx += kButtonWidth + kButtonGap;
  }
  // With PSH_USEPSTARTPAGE the first page is used; an out-of-range nStartPage also falls back to
  // 0.
  UINT start = (header->dwFlags & PSH_USEPSTARTPAGE) ? 0 : header->nStartPage;
  if (start >= sheet->pages.size()) start = 0;
  ShowPage(sheet.get(), static_cast<int>(start));
  if (sheet->current < 0) {
    DestroyWindow(window);
    return -1;
  }
  // The sheet passes 1 to EndDialog from OK and 0 from Cancel.
  INT_PTR result = RunModalLoop(window, owner);
  for (auto& page : sheet->pages) {
    // PSPCB_RELEASE goes only to pages that were created. The Sheet, with its page copies, is
    // freed when the function returns.
    if (page->window != nullptr && (page->description.dwFlags & PSP_USECALLBACK) &&
        page->description.pfnCallback != nullptr) {
      page->description.pfnCallback(nullptr, PSPCB_RELEASE, &page->description);
    }
  }
  return result;
}

}  // extern "C"
