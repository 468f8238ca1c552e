// The part of the MFC application framework the demo program uses: the
// application object and its message loop, dialogs (modal and modeless) with
// message maps and dialog data exchange, a few control wrappers, CString,
// CRect, CPaintDC and AfxMessageBox. Written on USER and GDI; one user-
// interface thread.
#pragma once

#include <commctrl.h>
#include <windows.h>

#include <cstdarg>
#include <map>
#include <memory>
#include <string>

// ------------------------------------------------------------ CString
class CString {
 public:
  CString() = default;
  CString(LPCSTR text) : text_(text != nullptr ? text : "") {}
  CString(const std::string& text) : text_(text) {}
  operator LPCSTR() const { return text_.c_str(); }
  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  void Format(LPCSTR format, ...);
  // The string table entry `id` of the program's resources; FALSE (and
  // empty) when it does not exist.
  BOOL LoadString(UINT id);
  CString& operator=(LPCSTR text) {
    text_ = text != nullptr ? text : "";
    return *this;
  }
  CString& operator+=(LPCSTR text) {
    text_ += text != nullptr ? text : "";
    return *this;
  }
  bool operator==(LPCSTR text) const { return text_ == (text != nullptr ? text : ""); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// ------------------------------------------------------------ CRect
class CRect : public RECT {
 public:
  CRect() { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  operator LPRECT() { return this; }
  operator const RECT*() const { return this; }
};

class CWnd;
class CDataExchange;

// ------------------------------------------------------------ message maps
// A class with a message map declares DECLARE_MESSAGE_MAP() and lists its
// handlers between BEGIN_MESSAGE_MAP(Class, Base) and END_MESSAGE_MAP(). A
// message finds the first entry that matches in the class's map, then in the
// base class's, and so on; no entry means default handling.
enum class AfxSig {
  kEnd,
  kVoid,        // void ()                       buttons, edits, WM_PAINT, WM_CLOSE
  kSysCommand,  // void (UINT id, LPARAM)        WM_SYSCOMMAND
  kQueryIcon,   // HCURSOR ()                    WM_QUERYDRAGICON
  kMessage,     // LRESULT (WPARAM, LPARAM)      ON_MESSAGE, ON_REGISTERED_MESSAGE
  kNotify,      // void (NMHDR*, LRESULT*)       ON_NOTIFY
};

union AfxHandler {
  void (CWnd::*none)();
  void (CWnd::*onVoid)();
  void (CWnd::*onSysCommand)(UINT, LPARAM);
  HCURSOR (CWnd::*onQueryIcon)();
  LRESULT (CWnd::*onMessage)(WPARAM, LPARAM);
  void (CWnd::*onNotify)(NMHDR*, LRESULT*);
};

struct AFX_MSGMAP_ENTRY {
  UINT message;            // WM_… (0 with `registered`)
  UINT code;               // notification code for WM_COMMAND / WM_NOTIFY
  UINT id;                 // control id for WM_COMMAND / WM_NOTIFY
  const UINT* registered;  // a registered message's id, read at dispatch
  AfxSig signature;
  AfxHandler handler;
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*base)();
  const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                       \
  }                                                   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
    typedef theClass ThisClass;                       \
    typedef baseClass TheBaseClass;                   \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  {                                                                          \
    0, 0, 0, nullptr, AfxSig::kEnd, {                                        \
      .none = nullptr                                                        \
    }                                                                        \
  }                                                                          \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define AFX_ENTRY(msg, code, id, reg, sig, field, fn) \
  {msg, code, static_cast<UINT>(id),                  \
   reg, sig,  {.field = static_cast<decltype(AfxHandler::field)>(fn)}},

#define ON_BN_CLICKED(id, fn) \
  AFX_ENTRY(WM_COMMAND, BN_CLICKED, id, nullptr, AfxSig::kVoid, onVoid, &ThisClass::fn)
#define ON_EN_CHANGE(id, fn) \
  AFX_ENTRY(WM_COMMAND, EN_CHANGE, id, nullptr, AfxSig::kVoid, onVoid, &ThisClass::fn)
#define ON_NOTIFY(code, id, fn)                                                         \
  AFX_ENTRY(WM_NOTIFY, static_cast<UINT>(code), id, nullptr, AfxSig::kNotify, onNotify, \
            &ThisClass::fn)
#define ON_WM_SYSCOMMAND()                                                   \
  AFX_ENTRY(WM_SYSCOMMAND, 0, 0, nullptr, AfxSig::kSysCommand, onSysCommand, \
            &ThisClass::OnSysCommand)
#define ON_WM_PAINT() AFX_ENTRY(WM_PAINT, 0, 0, nullptr, AfxSig::kVoid, onVoid, &ThisClass::OnPaint)
#define ON_WM_CLOSE() AFX_ENTRY(WM_CLOSE, 0, 0, nullptr, AfxSig::kVoid, onVoid, &ThisClass::OnClose)
#define ON_WM_QUERYDRAGICON()                                                 \
  AFX_ENTRY(WM_QUERYDRAGICON, 0, 0, nullptr, AfxSig::kQueryIcon, onQueryIcon, \
            &ThisClass::OnQueryDragIcon)
#define ON_MESSAGE(message, fn) \
  AFX_ENTRY(message, 0, 0, nullptr, AfxSig::kMessage, onMessage, &ThisClass::fn)
#define ON_REGISTERED_MESSAGE(idVariable, fn) \
  AFX_ENTRY(0, 0, 0, &idVariable, AfxSig::kMessage, onMessage, &ThisClass::fn)

// ------------------------------------------------------------ CWnd
class CMenu {
 public:
  explicit CMenu(HMENU menu = NULL) : m_hMenu(menu) {}
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCSTR item = nullptr) {
    return AppendMenuA(m_hMenu, flags, id, item);
  }
  HMENU m_hMenu;
};

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = NULL;
  HWND GetSafeHwnd() const { return m_hWnd; }

  // A wrapper of the child control `id`, owned by this window (valid until
  // the window is destroyed); null when there is no such control.
  CWnd* GetDlgItem(int id);
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  void SetWindowText(LPCSTR text) { SetWindowTextA(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, insertAfter != nullptr ? insertAfter->m_hWnd : NULL, x, y, cx, cy,
                          flags);
  }
  void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
  }
  void GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* rect, BOOL erase = TRUE) {
    ::InvalidateRect(m_hWnd, rect, erase);
  }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  CWnd* SetFocus();
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessageA(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                reinterpret_cast<LPARAM>(icon)));
  }
  CMenu* GetSystemMenu(BOOL revert);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return PostMessageA(m_hWnd, message, wParam, lParam);
  }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageA(m_hWnd, message, wParam, lParam);
  }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK) {
    return MessageBoxA(m_hWnd, text, caption, type);
  }
  void CheckRadioButton(int first, int last, int check) {
    ::CheckRadioButton(m_hWnd, first, last, check);
  }
  void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
  void SetDlgItemText(int id, LPCSTR text) { SetDlgItemTextA(m_hWnd, id, text); }
  virtual BOOL DestroyWindow();

  // Moves data between the controls and the members: FALSE = into the
  // controls, TRUE = from them (validated). Control notifications to this
  // window are ignored while it runs.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  // Message dispatch through the message map; TRUE when an entry handled it.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  // The wrapper attached to a window handle, or null.
  static CWnd* FromHandlePermanent(HWND window);

 protected:
  virtual void DoDataExchange(CDataExchange* pDX) {}
  virtual void PostNcDestroy() {}
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  void Attach(HWND window);
  void Detach();
  // After WM_NCDESTROY: forgets the handle, then PostNcDestroy.
  void OnNcDestroyed();

  friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
  friend BOOL DDX_ControlAttach(CWnd* dialog, int id, CWnd& control);

 private:
  std::map<int, std::unique_ptr<CWnd>> children_;
  std::unique_ptr<CMenu> systemMenu_;
  bool updatingData_ = false;
};

// ------------------------------------------------------------ controls
class CButton : public CWnd {
 public:
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  int GetCheck() const { return static_cast<int>(SendMessageA(m_hWnd, BM_GETCHECK, 0, 0)); }
};

class CComboBox : public CWnd {
 public:
  int AddString(LPCSTR text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
  }
  int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, index)); }
  int GetCurSel() const { return static_cast<int>(SendMessageA(m_hWnd, CB_GETCURSEL, 0, 0)); }
  int GetCount() const { return static_cast<int>(SendMessageA(m_hWnd, CB_GETCOUNT, 0, 0)); }
};

class CSliderCtrl : public CWnd {
 public:
  void SetRange(int minimum, int maximum, BOOL redraw = FALSE) {
    SendMessage(TBM_SETRANGE, redraw, MAKELONG(minimum, maximum));
  }
  void SetPos(int position) { SendMessage(TBM_SETPOS, TRUE, position); }
  int GetPos() const { return static_cast<int>(SendMessageA(m_hWnd, TBM_GETPOS, 0, 0)); }
};

// ------------------------------------------------------------ dialogs
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr)
      : templateId_(templateId), parent_(parent) {}
  CDialog() = default;

  // Modal: runs the dialog until EndDialog; its result.
  virtual INT_PTR DoModal();
  // Modeless: creates the dialog from its template; FALSE on failure.
  virtual BOOL Create(UINT templateId, CWnd* parent = nullptr);
  // Modal: ends the loop with `result`. Modeless: hides the dialog.
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 protected:
  UINT templateId_ = 0;
  CWnd* parent_ = nullptr;
};

// ------------------------------------------------------------ data exchange
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // Set by a failed validation; later exchanges of the pass do nothing.
  BOOL m_bFailed = FALSE;
  HWND PrepareCtrl(int id) const { return GetDlgItem(m_pDlgWnd->m_hWnd, id); }
  // Marks the pass failed and puts the focus on the control.
  void Fail(int id);
};

void DDX_Check(CDataExchange* pDX, int id, int& value);
// A radio group from `firstId` to the next control with WS_GROUP: the index
// of the checked button, -1 for none.
void DDX_Radio(CDataExchange* pDX, int firstId, int& value);
void DDX_Slider(CDataExchange* pDX, int id, int& value);
// Decimal integer; a text that is not one brings up the integer prompt.
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

// ------------------------------------------------------------ painting
class CDC {
 public:
  HDC m_hDC = NULL;
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
  HDC GetSafeHdc() const { return m_hDC; }
};

class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* window) : window_(window->m_hWnd) { m_hDC = BeginPaint(window_, &m_ps); }
  ~CPaintDC() { EndPaint(window_, &m_ps); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  PAINTSTRUCT m_ps{};

 private:
  HWND window_;
};

// ------------------------------------------------------------ the application
class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // The message loop of a program whose InitInstance returned TRUE.
  virtual int Run();

  HICON LoadIcon(UINT id) const { return LoadIconA(m_hInstance, MAKEINTRESOURCEA(id)); }
  void Enable3dControlsStatic() {}

  CWnd* m_pMainWnd = nullptr;
  HINSTANCE m_hInstance = NULL;
  LPCSTR m_lpCmdLine = "";
  int m_argc = 0;
  char** m_argv = nullptr;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetResourceHandle();
inline void AfxEnableControlContainer() {}
// A message box over the program's main window, captioned with the program's
// name.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK);

// The program's entry: runs the one CWinApp object. Called by the platform's
// main().
int AfxWinMain(int argc, char** argv);
