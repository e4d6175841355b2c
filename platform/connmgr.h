// The connection manager of the stand-in: one destination, "The Internet". A request
// reports 64 and then 16 when a route to the Gadu-Gadu server's address exists, else 33;
// the status arrives later as the window message the request names (PostMessageW with the
// status as the first parameter and the request's lParam as the second), as on the device.
//
// "A route exists" is asked of the kernel's routing table, without sending anything: the
// server's address is resolved and a datagram socket is connected to it, which succeeds
// exactly when the machine has a route there. A loopback address always has one. While a
// connection is up, each status query looks at the route again, and a connection whose
// route has gone reports 32 (disconnected) from then on.
#pragma once

#include "platform/types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

#define CONNMGR_MAX_DESC 128
struct CONNMGR_DESTINATION_INFO {
    GUID guid;
    WCHAR szDescription[CONNMGR_MAX_DESC];
    BOOL fSecure;
};

struct CONNMGR_CONNECTIONINFO {
    DWORD cbSize;  // the program passes 64
    DWORD dwParams;
    DWORD dwFlags;
    DWORD dwPriority;
    BOOL bExclusive;
    BOOL bDisabled;
    GUID guidDestNet;
    HWND hWnd;
    UINT uMsg;
    LPARAM lParam;
    ULONG ulMaxCost;
    ULONG ulMinRcvBw;
    ULONG ulMaxConnLatency;
};

#define CONNMGR_PARAM_GUIDDESTNET             0x1
#define CONNMGR_PRIORITY_USERINTERACTIVE      0x08000
#define CONNMGR_STATUS_UNKNOWN                0x00
#define CONNMGR_STATUS_CONNECTED              0x10
#define CONNMGR_STATUS_DISCONNECTED           0x20
#define CONNMGR_STATUS_CONNECTIONFAILED       0x21
#define CONNMGR_STATUS_CONNECTIONCANCELED     0x22
#define CONNMGR_STATUS_CONNECTIONDISABLED     0x23
#define CONNMGR_STATUS_NOPATHTODESTINATION    0x24
#define CONNMGR_STATUS_WAITINGCONNECTION      0x40
#define CONNMGR_STATUS_WAITINGDISCONNECTION   0x80
#define CONNMGR_STATUS_WAITINGCONNECTIONABORT 0x81

HRESULT ConnMgrEnumDestinations(int index, CONNMGR_DESTINATION_INFO* info);
HRESULT ConnMgrEstablishConnection(CONNMGR_CONNECTIONINFO* info, HANDLE* connection);
HRESULT ConnMgrConnectionStatus(HANDLE connection, DWORD* status);
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);

#define E_INVALIDARG ((HRESULT)0x80070057)

namespace platform::connmgr {

// The address whose route decides whether the Internet is there: the program sets its
// Gadu-Gadu server here (host name or dotted address, UTF-8/ASCII). Until it is set, any
// route out of the machine counts.
void SetProbeAddress(const char* host, int port);

}  // namespace platform::connmgr
