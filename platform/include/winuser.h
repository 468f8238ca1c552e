// Window-manager services: windows and their classes, message queues,
// dialogs from module templates, the standard controls (Button, Edit,
// Static, ComboBox), message boxes, system metrics and colours, icons and
// menus, and the module's string resources. Implemented by the platform's
// user library (strings: win32 library).
#pragma once

#include <minwindef.h>
#include <windef.h>
#include <wingdi.h>

#ifndef VIREO_USER_API
// This is the same guard as in wingdi.h: whichever header is included first defines the macro, and
// the other skips it.
#define VIREO_USER_API __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------- procedures
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// A DLGPROC returns nonzero when it handled the message; a reply value for the sender goes in the
// DWLP_MSGRESULT slot, not in the return.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
// Returning FALSE from a WNDENUMPROC stops EnumChildWindows early; lParam is passed through
// unchanged.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND, LPARAM);

// l goes to the low word and h to the high word, and the DWORD cast zero-extends to pointer width,
// so MAKEWPARAM(1, 2) is 0x00020001.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))

// ---------------------------------------------------------------- messages
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_ICONERASEBKGND 0x0027
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
// A window receives WM_NCCREATE before WM_CREATE and WM_NCDESTROY after WM_DESTROY, so these two
// bracket its whole life.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_GETDLGCODE 0x0087
// WM_KEYFIRST and WM_KEYLAST bound the keyboard messages (0x0100 to 0x0109) for the filterMin and
// filterMax arguments of GetMessageA and PeekMessageA.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
// WM_MOUSEFIRST and WM_MOUSELAST bound the mouse messages the same way, from 0x0200 to 0x020E.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSELAST 0x020E
#define WM_CAPTURECHANGED 0x0215
// Messages private to a window class start at WM_USER; DM_GETDEFID and DM_SETDEFID use the first
// two. WM_APP starts a separate range for application-wide messages.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Dialog manager messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// DM_GETDEFID returns DC_HASDEFID in the high word and the default button id in the low word.
#define DC_HASDEFID 0x534B

// WM_ACTIVATE
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_SETICON / WM_GETICON
#define ICON_SMALL 0
#define ICON_BIG 1

// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse key flags (wParam of mouse messages).
#define MK_LBUTTON 0x0001
// These flags OR together in wParam; for example, a shift-click with the left button gives
// MK_LBUTTON | MK_SHIFT, which is 5.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

// WM_NCHITTEST answers.
#define HTERROR (-2)
// Hit-test answers can be negative, so compare the result of WM_NCHITTEST as a signed value.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTCLOSE 20

// WM_SYSCOMMAND (wParam & 0xFFF0)
#define SC_SIZE 0xF000
// Each SC_ value has its low four bits zero, so masking wParam with 0xFFF0 before the comparison
// leaves it intact.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
// VK_F4 is VK_F1 + 3; this header does not name the keys in between.
#define VK_F1 0x70
#define VK_F4 0x73

// WM_GETDLGCODE answers.
#define DLGC_WANTARROWS 0x0001
// A WM_GETDLGCODE answer ORs these flags together. DLGC_WANTALLKEYS and DLGC_WANTMESSAGE are the
// same bit.
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ---------------------------------------------------------------- styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// WS_CAPTION is WS_BORDER | WS_DLGFRAME, so (style & WS_CAPTION) is nonzero for a border alone;
// compare it with == WS_CAPTION to require a caption.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX, so a style word
// alone cannot tell them apart.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_CHILDWINDOW WS_CHILD
// WS_OVERLAPPEDWINDOW works out to 0x00CF0000: 0xC00000 | 0x80000 | 0x40000 | 0x20000 | 0x10000.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
// WS_POPUPWINDOW works out to 0x80880000.
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L

#define DS_ABSALIGN 0x0001L
#define DS_SYSMODAL 0x0002L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_LOCALEDIT 0x0020L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_NOIDLEMSG 0x0100L
#define DS_SETFOREGROUND 0x0200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
// DS_SHELLFONT is 0x48, so it sets both DS_SETFONT and DS_FIXEDSYS.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Button
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
// BS_TYPEMASK keeps the low four bits, which hold the button kind (0 to 11 above), so test (style
// & BS_TYPEMASK) == BS_AUTORADIOBUTTON; the flags above the mask are single bits.
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
// BS_TEXT is zero, so a button shows text whenever neither BS_ICON nor BS_BITMAP is set, and
// testing for BS_TEXT with & always gives 0.
#define BS_TEXT 0x00000000L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// BS_CENTER is BS_LEFT | BS_RIGHT and BS_VCENTER is BS_TOP | BS_BOTTOM, so mask the pair and
// compare; testing one bit mistakes center for left or right.
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L

// Button notifications arrive in the high word of WM_COMMAND's wParam, with the control id in the
// low word.
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7

// BM_GETCHECK answers with one of the first three values. The PUSHED and FOCUS bits are separate
// flags that a state word can combine with them.
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

// Edit
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L

// Edit notifications also travel in the high word of WM_COMMAND's wParam.
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
// EM_SETLIMITTEXT and EM_LIMITTEXT are the same message.
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETREADONLY 0x00CF
#define EM_GETLIMITTEXT 0x00D5

// Static
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// SS_TYPEMASK covers the low five bits, where the types 0 to 0x12 above live, so compare after
// masking; SS_NOPREFIX and the other flags sit above the mask.
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L

// STN_CLICKED has the same value as BN_CLICKED; the sending control's class tells the two apart.
#define STN_CLICKED 0
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1

// ComboBox
#define CBS_SIMPLE 0x0001L
// CBS_DROPDOWNLIST is CBS_SIMPLE | CBS_DROPDOWN, so compare (style & 3) against the three kinds
// rather than testing bits.
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L

// Combo box messages report failure with these negative results.
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)

// The CB_ messages run consecutively from 0x0140, but this header leaves 0x0145, 0x0155 and 0x0156
// undefined.
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158

// In the 16-bit high word of WM_COMMAND, CBN_ERRSPACE reads as 0xFFFF, so cast that word to a
// signed short before comparing.
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Scroll codes (WM_HSCROLL / WM_VSCROLL low word).
#define SB_HORZ 0
// Bar ids (SB_HORZ, SB_VERT, SB_CTL) and scroll codes reuse the same small numbers but belong to
// different arguments. Each LEFT/UP name equals its RIGHT/DOWN partner's opposite pair value, as
// listed.
#define SB_VERT 1
#define SB_CTL 2
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8

// Dialog command ids.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
// IDC_STATIC marks controls that are never looked up by id.
#define IDC_STATIC (-1)

// ---------------------------------------------------------------- message boxes
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
// MB_ICONHAND, MB_ICONERROR and MB_ICONSTOP are one value, as are the exclamation/warning pair and
// the asterisk/information pair.
#define MB_ICONERROR 0x00000010L
#define MB_ICONSTOP 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION 0x00000040L
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
// Each mask selects one group of a type word; for example, (MB_YESNO | MB_ICONQUESTION |
// MB_DEFBUTTON2) is 0x124, and masking it gives 4, 0x20 and 0x100.
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

// ---------------------------------------------------------------- placement
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SWP_ flags OR together; SWP_NOSIZE makes SetWindowPos ignore cx and cy, and SWP_NOMOVE makes it
// ignore x and y.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

// HWND_DESKTOP and HWND_TOP are both null. HWND_TOPMOST, HWND_NOTOPMOST and HWND_MESSAGE are small
// negative pseudo-handles, not real windows.
#define HWND_DESKTOP ((HWND)0)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)

// CW_USEDEFAULT is the most negative int; passing it as x or width to CreateWindowExA asks for a
// default position or size.
#define CW_USEDEFAULT ((int)0x80000000)

// GetWindowLong / SetWindowLong indices. The dialog slots are pointer-wide:
// DWLP_USER (and its older name DWL_USER) holds an object pointer.
#define GWL_WNDPROC (-4)
// The GWL_ and GWLP_ names share values. Use the P forms with GetWindowLongPtrA and
// SetWindowLongPtrA, whose slots are pointer-wide.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
// The DWLP_ offsets are built from pointer sizes: with 8-byte pointers they come to 0, 8 and 16,
// and with 4-byte pointers to 0, 4 and 8. Unlike the negative GWL_ indices, they are non-negative
// offsets.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + (int)sizeof(LRESULT))
#define DWLP_USER (DWLP_DLGPROC + (int)sizeof(DLGPROC))
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER
// DLGWINDOWEXTRA is 30 bytes, which covers the three DWLP_ slots even with 8-byte pointers (16 + 8
// = 24).
#define DLGWINDOWEXTRA 30

// GetAncestor / GetWindow
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6

// PeekMessage
#define PM_NOREMOVE 0x0000
// PM_NOREMOVE is zero, so PeekMessageA leaves a message queued unless PM_REMOVE is passed.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// RedrawWindow
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOERASE 0x0020
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400

// ---------------------------------------------------------------- system
#define SM_CXSCREEN 0
// System metric indices are not contiguous; for example, 9, 10 and 18 to 27 are not named here.
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
// The FIXEDFRAME and SIZEFRAME names read the same metric as DLGFRAME and FRAME.
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CMONITORS 80

#define SPI_SETWORKAREA 0x002F
// With SPI_GETWORKAREA, pvParam points to a RECT that receives the area.
#define SPI_GETWORKAREA 0x0030

// These indices are passed to GetSysColor and GetSysColorBrush; each 3D name is an alias of a BTN
// entry.
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24

// Owner draw.
#define ODT_MENU 1
// ODT_ goes in DRAWITEMSTRUCT.CtlType, ODA_ in itemAction, and the ODS_ bits, which combine, in
// itemState.
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020

// Menus.
#define MF_BYCOMMAND 0x00000000L
// MF_BYCOMMAND, MF_STRING and MF_ENABLED are all zero, so they are the defaults and can never be
// detected with &; an item is addressed by index only when MF_BYPOSITION is set.
#define MF_STRING 0x00000000L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_CHECKED 0x00000008L
#define MF_POPUP 0x00000010L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L

// Standard icons and cursors.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
// The IDI_ names pass their numbers through MAKEINTRESOURCEA as resource ids. IDC_ARROW reuses
// 32512 with IDI_APPLICATION, so the loader call (LoadCursorA or LoadIconA) decides which one is
// meant.
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// LoadImage
#define LR_DEFAULTCOLOR 0x00000000
// LR_ flags OR together in the flags argument of LoadImageA.
#define LR_DEFAULTSIZE 0x00000040
#define LR_SHARED 0x00008000

// ---------------------------------------------------------------- records
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  // pt and time record where the cursor was and when the message was queued, as reported by
  // GetMessageA and PeekMessageA.
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  // cbWndExtra reserves bytes in each window for the non-negative SetWindowLongPtrA offsets; a
  // dialog class needs at least DLGWINDOWEXTRA for the DWLP_ slots.
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSEXA {
  // cbSize is set to sizeof(WNDCLASSEXA) before the record is passed to RegisterClassExA.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

// CS_ bits go in the style field of the class records.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_PARENTDC 0x0080
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// A window receives this record through lParam with WM_NCCREATE and WM_CREATE. The size and
// position fields are stored in reverse order (cy, cx, y, x) from the arguments of
// CreateWindowExA, and lpCreateParams carries its param.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

// BeginPaint fills this record and EndPaint takes the same record back. rcPaint bounds the area to
// redraw.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

// A WM_DRAWITEM handler draws into hDC within rcItem, using itemAction and itemState to decide
// what changed.
typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

// A WM_MEASUREITEM handler fills in itemWidth and itemHeight.
typedef struct tagMEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

// Header of every WM_NOTIFY record.
typedef struct tagNMHDR {
  // Because each WM_NOTIFY lParam starts with this header, it can be read as LPNMHDR first and
  // cast to the fuller record once code is known.
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

// During WM_WINDOWPOSCHANGING a handler may edit x, y, cx and cy before they take effect; flags
// holds SWP_ values.
typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

// ---------------------------------------------------------------- functions
VIREO_EXTERN_C_BEGIN

// resources (strings: win32 library)
VIREO_WIN32_API int WINAPI LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int bufferMax);
VIREO_WIN32_API int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
VIREO_USER_API HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
VIREO_USER_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
VIREO_USER_API HBITMAP WINAPI LoadBitmapA(HINSTANCE instance, LPCSTR name);
// type is IMAGE_BITMAP or IMAGE_ICON and flags is a set of LR_ values.
VIREO_USER_API HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy,
                                        UINT flags);
VIREO_USER_API BOOL WINAPI DestroyIcon(HICON icon);
VIREO_USER_API BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon);

// classes
VIREO_USER_API ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass);
// RegisterClassExA reads cbSize and hIconSm in addition to the WNDCLASSA fields; a zero ATOM means
// the class was not registered.
VIREO_USER_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
VIREO_USER_API BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);
VIREO_USER_API BOOL WINAPI GetClassInfoA(HINSTANCE instance, LPCSTR className,
                                         LPWNDCLASSA windowClass);
VIREO_USER_API int WINAPI GetClassNameA(HWND window, LPSTR className, int maxCount);

// windows
VIREO_USER_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName,
                                           DWORD style, int x, int y, int width, int height,
                                           HWND parent, HMENU menu, HINSTANCE instance,
                                           LPVOID param);
// CreateWindowA is only a macro that passes exStyle 0L to CreateWindowExA.
#define CreateWindowA(className, windowName, style, x, y, width, height, parent, menu, instance, \
                      param)                                                                     \
  CreateWindowExA(0L, className, windowName, style, x, y, width, height, parent, menu, instance, \
                  param)
VIREO_USER_API BOOL WINAPI DestroyWindow(HWND window);
VIREO_USER_API BOOL WINAPI IsWindow(HWND window);
VIREO_USER_API BOOL WINAPI IsChild(HWND parent, HWND window);
VIREO_USER_API HWND WINAPI GetParent(HWND window);
VIREO_USER_API HWND WINAPI SetParent(HWND window, HWND newParent);
// GetAncestor takes a GA_ value and GetWindow takes a GW_ value.
VIREO_USER_API HWND WINAPI GetAncestor(HWND window, UINT flags);
VIREO_USER_API HWND WINAPI GetWindow(HWND window, UINT command);
VIREO_USER_API HWND WINAPI GetDesktopWindow(void);
VIREO_USER_API BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM lParam);
VIREO_USER_API DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId);
VIREO_USER_API BOOL WINAPI ShowWindow(HWND window, int command);
VIREO_USER_API BOOL WINAPI IsWindowVisible(HWND window);
VIREO_USER_API BOOL WINAPI IsIconic(HWND window);
VIREO_USER_API BOOL WINAPI IsZoomed(HWND window);
VIREO_USER_API BOOL WINAPI EnableWindow(HWND window, BOOL enable);
VIREO_USER_API BOOL WINAPI IsWindowEnabled(HWND window);
VIREO_USER_API HWND WINAPI SetFocus(HWND window);
VIREO_USER_API HWND WINAPI GetFocus(void);
VIREO_USER_API HWND WINAPI SetActiveWindow(HWND window);
VIREO_USER_API HWND WINAPI GetActiveWindow(void);
VIREO_USER_API BOOL WINAPI SetForegroundWindow(HWND window);
VIREO_USER_API HWND WINAPI GetForegroundWindow(void);
VIREO_USER_API HWND WINAPI SetCapture(HWND window);
VIREO_USER_API BOOL WINAPI ReleaseCapture(void);
VIREO_USER_API HWND WINAPI GetCapture(void);
VIREO_USER_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
VIREO_USER_API int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount);
VIREO_USER_API int WINAPI GetWindowTextLengthA(HWND window);
// LONG is 4 bytes (RECT's static_assert proves it), so a pointer slot such as GWLP_WNDPROC or
// DWLP_USER read through these calls loses its upper half where pointers are 8 bytes; use the Ptr
// pair for those.
VIREO_USER_API LONG WINAPI GetWindowLongA(HWND window, int index);
VIREO_USER_API LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
VIREO_USER_API LONG_PTR WINAPI GetWindowLongPtrA(HWND window, int index);
VIREO_USER_API LONG_PTR WINAPI SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// geometry (screen pixels; the client area lies inside fixed non-client metrics)
VIREO_USER_API BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy,
                                        UINT flags);
VIREO_USER_API BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height,
                                      BOOL repaint);
// GetWindowRect gives screen coordinates, while GetClientRect gives a rectangle whose left and top
// are 0.
VIREO_USER_API BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
VIREO_USER_API BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
VIREO_USER_API BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
VIREO_USER_API BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
VIREO_USER_API int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// AdjustWindowRectEx grows a wanted client rectangle outward by the non-client metrics of the
// given style, giving the size to pass to CreateWindowExA or SetWindowPos.
VIREO_USER_API BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
VIREO_USER_API HWND WINAPI WindowFromPoint(POINT point);
VIREO_USER_API HWND WINAPI ChildWindowFromPoint(HWND parent, POINT point);

// painting
VIREO_USER_API BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
VIREO_USER_API BOOL WINAPI ValidateRect(HWND window, const RECT* rect);
VIREO_USER_API BOOL WINAPI UpdateWindow(HWND window);
VIREO_USER_API BOOL WINAPI RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
VIREO_USER_API BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// BeginPaint and EndPaint pair inside WM_PAINT handling, while GetDC and GetWindowDC pair with
// ReleaseDC.
VIREO_USER_API HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
VIREO_USER_API BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
VIREO_USER_API HDC WINAPI GetDC(HWND window);
VIREO_USER_API HDC WINAPI GetWindowDC(HWND window);
VIREO_USER_API int WINAPI ReleaseDC(HWND window, HDC dc);
VIREO_USER_API HWND WINAPI WindowFromDC(HDC dc);
VIREO_USER_API int WINAPI FillRect(HDC dc, const RECT* rect, HBRUSH brush);
VIREO_USER_API int WINAPI FrameRect(HDC dc, const RECT* rect, HBRUSH brush);

// messages and queues
VIREO_USER_API LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// SendMessageA runs the target procedure and returns its result, while PostMessageA only queues
// the message and returns.
VIREO_USER_API BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VIREO_USER_API BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam,
                                              LPARAM lParam);
// GetMessageA returns FALSE once it takes WM_QUIT, which ends a loop of GetMessageA,
// TranslateMessage and DispatchMessageA.
VIREO_USER_API BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
VIREO_USER_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax,
                                        UINT removeMessage);
VIREO_USER_API BOOL WINAPI WaitMessage(void);
VIREO_USER_API BOOL WINAPI TranslateMessage(const MSG* msg);
VIREO_USER_API LRESULT WINAPI DispatchMessageA(const MSG* msg);
VIREO_USER_API void WINAPI PostQuitMessage(int exitCode);
VIREO_USER_API UINT WINAPI RegisterWindowMessageA(LPCSTR name);
VIREO_USER_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam);
// CallWindowProcA forwards a message to a procedure saved earlier from GWLP_WNDPROC, so a subclass
// can pass on what it does not handle.
VIREO_USER_API LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT message,
                                              WPARAM wParam, LPARAM lParam);
VIREO_USER_API BOOL WINAPI InSendMessage(void);
VIREO_USER_API LONG WINAPI GetMessageTime(void);
// When the key is down, the high bit of the SHORT is set, so the result is negative.
VIREO_USER_API SHORT WINAPI GetKeyState(int virtualKey);
VIREO_USER_API SHORT WINAPI GetAsyncKeyState(int virtualKey);

// dialogs
VIREO_USER_API HWND WINAPI CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                                              DLGPROC dialogProc, LPARAM initParam);
// CreateDialogA and DialogBoxA are macros that pass an initParam of 0; initParam reaches the
// dialog procedure as the lParam of WM_INITDIALOG.
#define CreateDialogA(instance, templateName, parent, dialogProc) \
  CreateDialogParamA(instance, templateName, parent, dialogProc, 0L)
// DialogBoxParamA runs a modal loop and returns the result value passed to EndDialog.
VIREO_USER_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent,
                                              DLGPROC dialogProc, LPARAM initParam);
#define DialogBoxA(instance, templateName, parent, dialogProc) \
  DialogBoxParamA(instance, templateName, parent, dialogProc, 0L)
VIREO_USER_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
VIREO_USER_API LRESULT WINAPI DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// A modeless dialog's keyboard navigation depends on calling IsDialogMessageA in the message loop
// before TranslateMessage; when it returns TRUE, the message is already handled.
VIREO_USER_API BOOL WINAPI IsDialogMessageA(HWND dialog, LPMSG msg);
VIREO_USER_API HWND WINAPI GetDlgItem(HWND dialog, int id);
VIREO_USER_API int WINAPI GetDlgCtrlID(HWND window);
VIREO_USER_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
VIREO_USER_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR text, int maxCount);
VIREO_USER_API BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// translated reports whether the text parsed as a number, because a return of 0 can also be a real
// value.
VIREO_USER_API UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
VIREO_USER_API BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
VIREO_USER_API UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
// CheckRadioButton checks checkId and unchecks every other button from firstId to lastId.
VIREO_USER_API BOOL WINAPI CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
VIREO_USER_API LRESULT WINAPI SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam,
                                                  LPARAM lParam);
VIREO_USER_API HWND WINAPI GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
VIREO_USER_API HWND WINAPI GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// MapDialogRect converts dialog units to pixels for that dialog's font. GetDialogBaseUnits packs
// the horizontal base in the low word and the vertical base in the high word.
VIREO_USER_API BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect);
VIREO_USER_API LONG WINAPI GetDialogBaseUnits(void);

// message boxes
VIREO_USER_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
VIREO_USER_API BOOL WINAPI MessageBeep(UINT type);

// system
VIREO_USER_API int WINAPI GetSystemMetrics(int index);
// action takes an SPI_ value, and pvParam's type depends on it.
VIREO_USER_API BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam,
                                                 UINT winIni);
// The colour is returned as a DWORD in COLORREF layout.
VIREO_USER_API DWORD WINAPI GetSysColor(int index);
VIREO_USER_API HBRUSH WINAPI GetSysColorBrush(int index);

// menus (the system menu of a window keeps the items appended to it)
VIREO_USER_API HMENU WINAPI GetSystemMenu(HWND window, BOOL revert);
VIREO_USER_API BOOL WINAPI AppendMenuA(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR item);
VIREO_USER_API int WINAPI GetMenuItemCount(HMENU menu);
VIREO_USER_API UINT WINAPI GetMenuItemID(HMENU menu, int position);
// flags, MF_BYCOMMAND or MF_BYPOSITION, decides whether item is an id or an index.
VIREO_USER_API int WINAPI GetMenuStringA(HMENU menu, UINT item, LPSTR text, int maxCount,
                                         UINT flags);

// rectangles
VIREO_USER_API BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
VIREO_USER_API BOOL WINAPI SetRectEmpty(LPRECT rect);
VIREO_USER_API BOOL WINAPI CopyRect(LPRECT to, const RECT* from);
VIREO_USER_API BOOL WINAPI InflateRect(LPRECT rect, int dx, int dy);
VIREO_USER_API BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy);
// IntersectRect returns FALSE when a and b do not overlap, and then leaves result empty.
VIREO_USER_API BOOL WINAPI IntersectRect(LPRECT result, const RECT* a, const RECT* b);
VIREO_USER_API BOOL WINAPI UnionRect(LPRECT result, const RECT* a, const RECT* b);
// A rectangle counts as empty when right <= left or bottom <= top.
VIREO_USER_API BOOL WINAPI IsRectEmpty(const RECT* rect);
// The left and top edges are inside and the right and bottom edges are outside: in the rectangle
// (0, 0, 10, 10), the point (9, 9) is in and (10, 5) is out.
VIREO_USER_API BOOL WINAPI PtInRect(const RECT* rect, POINT point);
VIREO_USER_API BOOL WINAPI EqualRect(const RECT* a, const RECT* b);

VIREO_EXTERN_C_END
