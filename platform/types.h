// Basic types, records and constants of the handheld's programming interface, as the
// program uses them. This is our own declaration of that interface: where the program's
// documents give a number (0x593, -177, 0x1000, key codes, error codes) it is kept; the
// rest follows the usual values of that platform family. Handles are opaque pointers;
// window texts are UTF-16 (char16_t).
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the program the scalar types, handles, records and numeric constants it shares with its
// windows, controls and system calls; there are no functions here, only layouts and macros. A
// message travels as a number with a WPARAM and an LPARAM, which hold either two packed 16-bit
// halves or a whole pointer or handle. Notification records start with an NMHDR, so a receiver can
// read the code first and then cast to the larger record. Counters, sizes and flags have fixed
// widths, while the parameter and result types grow with the pointer size.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// Fixed at 32 bits because plain long is 64 bits on 64-bit Linux, which would change the size of
// records such as RECT and LOGFONTW.
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t INT;
typedef uint32_t UINT;
typedef int16_t SHORT;
typedef uint16_t USHORT;
// A two-byte unit, unlike Linux's four-byte wchar_t, so literals need the u prefix and the wcs
// functions of the C library do not fit.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
// As wide as a pointer, so that handles survive the trip: ControlState casts this parameter back
// to an HFONT for WM_SETFONT.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef int32_t HRESULT;
typedef uint32_t COLORREF;

#ifndef TRUE
// The guard looks at TRUE alone, so a header that defines TRUE earlier must supply FALSE as well.
#define TRUE  1
#define FALSE 0
#endif

// Opaque handles. Each kind is its own type so that they cannot be mixed up.
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HMENU__* HMENU;
typedef struct HICON__* HICON;
typedef struct HFONT__* HFONT;
typedef struct HBITMAP__* HBITMAP;
typedef struct HBRUSH__* HBRUSH;
typedef struct HCURSOR__* HCURSOR;
typedef struct HRSRC__* HRSRC;
typedef struct HIMAGELIST__* HIMAGELIST;
typedef struct HDC__* HDC;
// As a void pointer it accepts the typed handles implicitly, but going back to a typed handle
// takes a cast.
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HINSTANCE HMODULE;

// All bits set, so it is not null: a test against null does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

// The cast through uintptr_t lets both integers and pointers in. For 0x12345678, LOWORD gives
// 0x5678 and HIWORD gives 0x1234; bits above 31 are dropped.
#define LOWORD(l)           ((WORD)(((uintptr_t)(l)) & 0xffff))
#define HIWORD(l)           ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
// The high half is widened to DWORD before the shift, because a WORD promotes to signed int and
// 0x8000 shifted by 16 would not fit there.
#define MAKELONG(a, b)      ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
// Casting to DWORD first stops sign extension on 64-bit builds when the high half is 0x8000 or
// more. NoteCommand packs with it: control id 5 with EN_CHANGE (0x0300) becomes 0x03000005.
#define MAKEWPARAM(l, h)    ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h)    ((LPARAM)(DWORD)MAKELONG(l, h))
// The 16-bit id is stored as the pointer value itself, so the result must not be dereferenced;
// check with IS_INTRESOURCE before reading a name as text.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((uintptr_t)((WORD)(i))))
// Null passes this test too, as id 0.
#define IS_INTRESOURCE(p)   ((((uintptr_t)(p)) >> 16) == 0)

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// The weekday stands between month and day, so a positional initialiser has to give it third.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Five DWORDs (20 bytes) and 128 two-byte units (256 bytes) make the 276 of the size field.
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;  // 276
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};

// The amounts are 32-bit, so 4 GiB or more cannot be represented and has to be limited before it
// is stored.
struct MEMORYSTATUS {
    DWORD dwLength;  // 32
    DWORD dwMemoryLoad;
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};

#define LF_FACESIZE 32
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The 32 units include the terminating zero, which leaves 31 for the name.
    WCHAR lfFaceName[LF_FACESIZE];
};

// One 64-bit count in two halves, low half first. Combine them by shifting the high half by 32
// rather than by casting the pointer, as the record is only 4-byte aligned.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

#define MAX_PATH 260
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    // The high half comes first here, the reverse of FILETIME; the size is high × 2^32 + low.
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
};
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL    0x80

// Common-control notification records.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
};

// The mask says which of the other fields count (LVIF bits), and stateMask says which bits of
// state do.
struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};

// Sent with LVN_GETDISPINFOW: the receiver fills in the parts of item that its mask asks for, so
// the record is both question and answer.
struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};

// A change shows only by comparing uNewState with uOldState; a selection gained has LVIS_SELECTED
// in the new state and not in the old.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};

// The fields up to lParam match NMLISTVIEW in order and type; keep the two in step.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};

struct LVCOLUMNW {
    UINT mask;
    int fmt;
    int cx;
    LPWSTR pszText;
    int cchTextMax;
    int iSubItem;
};

struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};

// Shell records.
struct SHMENUBARINFO {
    // Nine 4-byte fields make 36 when handles are 32 bits wide. With 64-bit handles sizeof is
    // larger, so this value does not match it.
    DWORD cbSize;  // the program passes 36, the record's size on the device
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
};

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
};

// Window messages.
#define WM_NULL          0x0000
#define WM_CREATE        0x0001
#define WM_DESTROY       0x0002
#define WM_SIZE          0x0005
#define WM_ACTIVATE      0x0006
#define WM_SETFOCUS      0x0007
#define WM_KILLFOCUS     0x0008
#define WM_SETTEXT       0x000C
#define WM_GETTEXT       0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT         0x000F
#define WM_CLOSE         0x0010
#define WM_QUIT          0x0012
#define WM_SETFONT       0x0030
#define WM_NOTIFY        0x004E
#define WM_KEYDOWN       0x0100
#define WM_KEYUP         0x0101
// ButtonKey takes Space from here and Return from WM_KEYDOWN, so a press that yields both messages
// acts once.
#define WM_CHAR          0x0102
#define WM_INITDIALOG    0x0110
#define WM_COMMAND       0x0111
#define WM_TIMER         0x0113
#define WM_HOTKEY        0x0312
// From here up, numbers belong to the receiving window's class: UDM_SETRANGE (0x0465) is WM_USER +
// 0x65 and means something only to an up-down control.
#define WM_USER          0x0400
#define WM_APP           0x8000

#define WA_INACTIVE 0
#define WA_ACTIVE   1

// Window styles.
#define WS_OVERLAPPED   0x00000000L
// Uses the top bit, so styles belong in an unsigned 32-bit value.
#define WS_POPUP        0x80000000L
#define WS_CHILD        0x40000000L
#define WS_VISIBLE      0x10000000L
#define WS_DISABLED     0x08000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_BORDER       0x00800000L
#define WS_VSCROLL      0x00200000L
#define WS_HSCROLL      0x00100000L
#define WS_GROUP        0x00020000L
// The lowest of the general styles. The 16 bits below it are reused by each control kind, so a
// value such as 0x0002 can be read only once the kind is known.
#define WS_TABSTOP      0x00010000L
#define CW_USEDEFAULT   ((int)0x80000000)

#define SW_HIDE       0
#define SW_SHOWNORMAL 1
#define SW_SHOW       5

// Edit control.
#define ES_LEFT                0x0000L
#define ES_CENTER              0x0001L
#define ES_RIGHT               0x0002L
#define ES_MULTILINE           0x0004L
#define ES_UPPERCASE           0x0008L
#define ES_LOWERCASE           0x0010L
#define ES_PASSWORD            0x0020L
#define ES_AUTOVSCROLL         0x0040L
#define ES_AUTOHSCROLL         0x0080L
#define ES_READONLY            0x0800L
#define ES_WANTRETURN          0x1000L
// InitControl copies this bit into the edit's numeric flag.
#define ES_NUMBER              0x2000L
#define EM_GETSEL              0x00B0
#define EM_SETSEL              0x00B1
#define EM_SCROLL              0x00B5
#define EM_LINESCROLL          0x00B6
#define EM_SCROLLCARET         0x00B7
#define EM_GETLINECOUNT        0x00BA
#define EM_LINEINDEX           0x00BB
#define EM_LINELENGTH          0x00C1
#define EM_REPLACESEL          0x00C2
#define EM_LIMITTEXT           0x00C5
// The same number as EM_LIMITTEXT, so one switch cannot have a case for both.
#define EM_SETLIMITTEXT        EM_LIMITTEXT
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY         0x00CF
#define EN_CHANGE              0x0300
#define SB_LINEUP              0
#define SB_LINEDOWN            1
#define SB_PAGEUP              2
#define SB_PAGEDOWN            3

// Static control.
#define SS_LEFT      0x00000000L
#define SS_CENTER    0x00000001L
#define SS_RIGHT     0x00000002L
#define SS_ICON      0x00000003L
// The picture and alignment types are values, not flags: 0x0E contains the bit of SS_RIGHT, so
// mask the type out and compare it whole.
#define SS_BITMAP    0x0000000EL
#define SS_NOPREFIX  0x00000080L
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define IMAGE_BITMAP 0
#define IMAGE_ICON   1

// Buttons and check boxes.
#define BS_PUSHBUTTON   0x00000000L
#define BS_CHECKBOX     0x00000002L
// Contains the bit of BS_CHECKBOX, which is why ButtonType masks with 0xF and the result is
// compared for equality.
#define BS_AUTOCHECKBOX 0x00000003L
#define BM_GETCHECK     0x00F0
#define BM_SETCHECK     0x00F1
#define BST_UNCHECKED   0
#define BST_CHECKED     1
// Being zero, it leaves the high word of a click's WM_COMMAND empty: for control id 7, wParam is
// just 7.
#define BN_CLICKED      0

// List box.
#define LBS_NOTIFY      0x0001L
#define LBS_SORT        0x0002L
#define LB_ADDSTRING    0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETCURSEL    0x0186
#define LB_GETCURSEL    0x0188
#define LB_GETTEXT      0x0189
#define LB_GETTEXTLEN   0x018A
#define LB_GETCOUNT     0x018B
#define LB_FINDSTRING   0x018F
// Index 0 is a valid item, so compare results with this value in a signed type instead of testing
// for zero.
#define LB_ERR          (-1)
#define LB_ERRSPACE     (-2)
#define LBN_SELCHANGE   1

// Up-down control.
#define UDS_WRAP        0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT  0x0004
#define UDS_AUTOBUDDY   0x0010
#define UDS_ARROWKEYS   0x0020
#define UDS_HORZ        0x0040
#define UDM_SETRANGE    0x0465
#define UDM_GETRANGE    0x0466
#define UDM_SETPOS      0x0467
#define UDM_GETPOS      0x0468
#define UDM_SETBUDDY    0x0469
#define UDM_GETBUDDY    0x046A
// Notification codes are negative, which is why NMHDR holds the code as a signed int.
#define UDN_DELTAPOS    (-722)

// List view.
#define LVS_ICON             0x0000
#define LVS_REPORT           0x0001
#define LVS_SINGLESEL        0x0004
#define LVS_SHOWSELALWAYS    0x0008
// The list holds only an item count and asks for contents through LVN_GETDISPINFOW.
#define LVS_OWNERDATA        0x1000
#define LVS_NOCOLUMNHEADER   0x4000
#define LVM_FIRST            0x1000
#define LVM_SETIMAGELIST     (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT     (LVM_FIRST + 4)
#define LVM_GETNEXTITEM      (LVM_FIRST + 12)
#define LVM_ENSUREVISIBLE    (LVM_FIRST + 19)
#define LVM_SETCOLUMNWIDTH   (LVM_FIRST + 30)
#define LVM_SETITEMSTATE     (LVM_FIRST + 43)
#define LVM_SETITEMCOUNT     (LVM_FIRST + 47)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_INSERTCOLUMNW    (LVM_FIRST + 97)
#define LVSIL_NORMAL         0
#define LVSIL_SMALL          1
#define LVIF_TEXT            0x0001
#define LVIF_IMAGE           0x0002
#define LVIF_PARAM           0x0004
#define LVIF_STATE           0x0008
#define LVIS_FOCUSED         0x0001
#define LVIS_SELECTED        0x0002
#define LVNI_ALL             0x0000
// Search flags for LVM_GETNEXTITEM; the values equal the LVIS state bits but go into a different
// parameter.
#define LVNI_FOCUSED         0x0001
#define LVNI_SELECTED        0x0002
#define LVCF_FMT             0x0001
#define LVCF_WIDTH           0x0002
#define LVCF_TEXT            0x0004
#define LVCF_SUBITEM         0x0008
#define LVCFMT_LEFT          0x0000
#define LVN_ITEMCHANGED      (-101)
#define LVN_ITEMACTIVATE     (-114)
#define LVN_GETDISPINFOW     (-177)
#define WC_LISTVIEWW         u"SysListView32"
#define UPDOWN_CLASSW        u"msctls_updown32"

// Image lists.
#define ILC_MASK  0x0001
#define ILC_COLOR 0x0000

// Menus.
#define MF_STRING     0x0000
#define MF_GRAYED     0x0001
// Zero, like MF_STRING and MF_BYCOMMAND, so it cannot be tested with &; it means that MF_CHECKED
// is absent.
#define MF_UNCHECKED  0x0000
#define MF_CHECKED    0x0008
#define MF_POPUP      0x0010
#define MF_BYCOMMAND  0x0000
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR  0x0800

// Message boxes.
#define MB_OK              0x00000000L
#define MB_OKCANCEL        0x00000001L
#define MB_YESNO           0x00000004L
#define MB_ICONHAND        0x00000010L
#define MB_ICONERROR       MB_ICONHAND
#define MB_ICONQUESTION    0x00000020L
// Equals MB_ICONHAND and MB_ICONQUESTION combined, so isolate the icon bits with 0xF0 before
// comparing.
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING     MB_ICONEXCLAMATION
#define MB_ICONASTERISK    0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_SETFOREGROUND   0x00010000L
#define IDOK               1
#define IDCANCEL           2
#define IDYES              6
#define IDNO               7

// Keys. The handheld's keys share their codes with the desktop's: Back is Escape,
// Action is Return, the soft keys are F1 and F2, the volume keys F6 and F7.
#define VK_BACK        0x08
#define VK_TAB         0x09
#define VK_RETURN      0x0D
#define VK_SHIFT       0x10
#define VK_ESCAPE      0x1B
#define VK_SPACE       0x20
#define VK_PRIOR       0x21
#define VK_NEXT        0x22
#define VK_END         0x23
#define VK_HOME        0x24
#define VK_LEFT        0x25
#define VK_UP          0x26
#define VK_RIGHT       0x27
#define VK_DOWN        0x28
#define VK_DELETE      0x2E
#define VK_F1          0x70
#define VK_F2          0x71
#define VK_TSOFT1      VK_F1
#define VK_TSOFT2      VK_F2
#define VK_TBACK       VK_ESCAPE
#define VK_TACTION     VK_RETURN
#define VK_TVOLUMEUP   0x75
#define VK_TVOLUMEDOWN 0x76
#define MOD_KEYUP      0x1000

// Shell.
#define SHIDIM_FLAGS             0x0001
#define SHIDIF_DONEBUTTON        0x0001
#define SHIDIF_SIZEDLG           0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHCMBF_EMPTYBAR          0x0001
#define SHCMBM_GETSUBMENU        (WM_USER + 396)
#define SHCMBM_GETMENU           (WM_USER + 402)
// WM_USER is 1024, and 1024 + 403 = 1427 = 0x593.
#define SHCMBM_OVERRIDEKEY       (WM_USER + 403)  // 0x593
#define SHMBOF_NODEFAULT         0x00000001
#define SHMBOF_NOTIFY            0x00000002
#define SEE_MASK_FLAG_NO_UI      0x00000400
#define SW_SHOWMAXIMIZED         3

// System metrics, folders, sounds, code pages, versions, priorities.
#define SM_CXSCREEN                0
#define SM_CYSCREEN                1
#define CSIDL_APPDATA              0x001A
#define SND_SYNC                   0x0000
#define SND_ASYNC                  0x0001
#define SND_NODEFAULT              0x0002
#define CP_ACP                     0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT      2
#define VER_PLATFORM_WIN32_CE      3
#define THREAD_PRIORITY_NORMAL     0
#define THREAD_PRIORITY_IDLE       (-15)
// The largest DWORD; a computed timeout must stay below it or it turns into an endless wait.
#define INFINITE                   0xFFFFFFFF

// Fonts.
#define FW_NORMAL 400
#define FW_BOLD   700
#define FF_SWISS  0x20

// Resource types.
#define RT_BITMAP MAKEINTRESOURCEW(2)
// The resource types are ids in pointer form, so compare them by value, not as strings.
#define RT_ICON   MAKEINTRESOURCEW(3)
#define RT_MENU   MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)

// Error codes that the program tests.
#define ERROR_SUCCESS                 0
#define ERROR_FILE_NOT_FOUND          2
#define ERROR_PATH_NOT_FOUND          3
#define ERROR_ACCESS_DENIED           5
#define ERROR_NOT_ENOUGH_MEMORY       8
#define ERROR_NO_MORE_FILES           18
#define ERROR_INVALID_PARAMETER       87
#define ERROR_INSUFFICIENT_BUFFER     122
#define ERROR_ALREADY_EXISTS          183
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814
// The cast makes it negative, so failure can be tested as a result below zero.
#define E_FAIL                        ((HRESULT)0x80004005)
#define S_OK                          ((HRESULT)0)

// Heap.
#define LMEM_FIXED    0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR          (LMEM_FIXED | LMEM_ZEROINIT)

#define COLOR_WINDOW         5
#define COLOR_WINDOWFRAME    6
// Lies above the 24 colour bits of a COLORREF and marks the rest as a system colour index: with
// COLOR_WINDOW it gives 0x40000005.
#define SYS_COLOR_INDEX_FLAG 0x40000000
