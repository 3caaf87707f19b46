// Network enumeration, as the mpr calls give it: providers, their containers, the servers of a
// container and the disk shares of a server, built from what this machine mounts (the mounts
// file) and what an administrator lists in the registry.
//
// Providers: "SMB" (cifs and smb3 mounts) and "NFS" (nfs and nfs4 mounts), each present when it has
// a server. SMB's containers are its workgroups; NFS has one container, "NFS Servers" (a container
// may not share a provider's name: a lookup of the name would find the provider again). Servers
// come from the mount sources ("//host/share" gives \\host with the share "share";
// "host:/a/b" gives \\host with the share "b", the last part of the export path) and from the
// registry, under HKEY_LOCAL_MACHINE:
//
//   [SYSTEM\Network]
//   "Workgroup"="OFFICE"          the workgroup of the mounted SMB servers not listed under
//                                 another one; WORKGROUP when not set
//   [SYSTEM\Network\SMB\OFFICE]   one key per workgroup, shown even before it has a server
//   "FILER"="DOCS,PUBLIC"         a server (its name, "\\" optional) and its shares, by ","
//   [SYSTEM\Network\NFS]
//   "unixhost"="home,projects"    an NFS server and its shares
//
// Names compare without regard to case; the first spelling stays. A name that the system's
// texts could not carry (one holding \ / : * ? " < > | or a control character) and an NFS
// export whose last part another export of the same server already gives are left out with a
// log line. A share's folders are read through its mount point (WinPaths).
#pragma once

#include "platform/win/WinTypes.h"

inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_NOT_CONTAINER = 1207;
inline constexpr DWORD ERROR_BAD_PROVIDER = 1204;
inline constexpr DWORD ERROR_NO_NETWORK = 1222;

inline constexpr DWORD RESOURCE_GLOBALNET = 2;

inline constexpr DWORD RESOURCETYPE_ANY = 0;
inline constexpr DWORD RESOURCETYPE_DISK = 1;

inline constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 0x1;
inline constexpr DWORD RESOURCEUSAGE_CONTAINER = 0x2;
inline constexpr DWORD RESOURCEUSAGE_ATTACHED = 0x10;
inline constexpr DWORD RESOURCEUSAGE_RESERVED = 0x80000000;

inline constexpr DWORD RESOURCEDISPLAYTYPE_DOMAIN = 1;
inline constexpr DWORD RESOURCEDISPLAYTYPE_SERVER = 2;
inline constexpr DWORD RESOURCEDISPLAYTYPE_SHARE = 3;
inline constexpr DWORD RESOURCEDISPLAYTYPE_NETWORK = 6;

// Texts are 1251; null when absent. In an enumeration's buffer they point into that buffer.
struct NETRESOURCEA {
    DWORD dwScope = 0;
    DWORD dwType = 0;
    DWORD dwDisplayType = 0;
    DWORD dwUsage = 0;
    char* lpLocalName = nullptr;
    char* lpRemoteName = nullptr;
    char* lpComment = nullptr;
    char* lpProvider = nullptr;
};

// scope RESOURCE_GLOBALNET; type RESOURCETYPE_DISK or RESOURCETYPE_ANY; usage a filter of
// RESOURCEUSAGE_ bits (0: every entry). resource null: the providers. Otherwise, with a remote
// name: "\\server" gives its shares (a share itself: ERROR_NOT_CONTAINER), any other name the
// servers of that container (of lpProvider's only, when given); without a remote name,
// lpProvider's containers. Errors: ERROR_NO_NETWORK when there is no provider,
// ERROR_BAD_PROVIDER, ERROR_BAD_NETPATH for an unknown container or server,
// ERROR_INVALID_PARAMETER. The entries are taken when the enumeration opens.
DWORD WNetOpenEnumA(DWORD scope, DWORD type, DWORD usage, const NETRESOURCEA* resource,
                    HANDLE* enumeration);
// Fills the buffer (aligned as operator new aligns) with up to *count entries (0xFFFFFFFF: as
// many as fit), their texts packed after them, and sets *count. ERROR_MORE_DATA with
// *bufferSize the size needed when not even the next entry fits; ERROR_NO_MORE_ITEMS at the end.
DWORD WNetEnumResourceA(HANDLE enumeration, DWORD* count, void* buffer, DWORD* bufferSize);
DWORD WNetCloseEnum(HANDLE enumeration);
