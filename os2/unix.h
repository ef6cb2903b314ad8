// The layer's extension for what Linux keeps and OS/2 has no call for: the
// type, mode bits, owner and group of a host object, symbolic links, and
// the host's names for owners and groups. The calls take OS/2 names and
// handles and return OS/2 codes like the rest of the layer. Objects on a
// FAT volume have none of this: every call answers ERROR_NOT_SUPPORTED
// there.
#pragma once

#include "os2/os2.h"

constexpr ULONG UNIX_FILE = 0;
constexpr ULONG UNIX_DIRECTORY = 1;
constexpr ULONG UNIX_LINK = 2;

struct UNIXINFO {
    ULONG type;  // UNIX_FILE, UNIX_DIRECTORY or UNIX_LINK
    ULONG mode;  // permission bits with set-user-id, set-group-id and sticky (07777)
    ULONG uid;
    ULONG gid;
};

// The object the search last handed out (DosFindFirst or DosFindNext; the
// last of several): from the status the search took, without another
// system call. A link is the link, never what it points at.
APIRET UnixQueryFoundInfo(HDIR hdir, UNIXINFO* info);
// The object a name or an open handle stands for; a name that is a link
// gives the link.
APIRET UnixQueryPathInfo(PCSZ name, UNIXINFO* info);
APIRET UnixQueryFileInfo(HFILE file, UNIXINFO* info);

// Sets what flags name (UNIX_SET_OWNER before UNIX_SET_MODE, so that the
// set-id bits survive a change of owner). A name that is a link takes the
// owner only: a link has no mode of its own and is never followed.
constexpr ULONG UNIX_SET_OWNER = 1;
constexpr ULONG UNIX_SET_MODE = 2;
APIRET UnixSetPathInfo(PCSZ name, const UNIXINFO* info, ULONG flags);
APIRET UnixSetFileInfo(HFILE file, const UNIXINFO* info, ULONG flags);

// The target text of the link name (host bytes, as stored); *length its
// length. ERROR_BUFFER_OVERFLOW when it does not fit; 5 when name is no link.
APIRET UnixReadLink(PCSZ name, char* target, ULONG size, ULONG* length);
// Makes name a link with the target text given. With replace, whatever
// non-directory stands there is replaced at once (a new link beside it,
// renamed over it); without, an existing name fails with ERROR_FILE_EXISTS.
APIRET UnixCreateLink(PCSZ name, const char* target, ULONG length, bool replace);

// The host's names of a user and a group ("" when it has none), and the
// numbers of names (false when the host does not know them). Looked up once
// per number or name and kept.
const char* UnixOwnerName(ULONG uid);
const char* UnixGroupName(ULONG gid);
bool UnixOwnerId(const char* name, ULONG* uid);
bool UnixGroupId(const char* name, ULONG* gid);

// The name of an existing object with its components in the case of the
// host names they found ("C:\HOME\ME" gives "C:\home\me" when those are the
// host's names); code page 437, drive and separators as given. Only names
// with a drive and a root are answered; others give ERROR_NOT_SUPPORTED.
APIRET UnixQueryHostCase(PCSZ name, PSZ out, ULONG size);

// Whether the program runs as the superuser (who alone gives files away),
// and the creation mask of the process.
bool UnixIsSuperuser();
ULONG UnixCreationMask();
