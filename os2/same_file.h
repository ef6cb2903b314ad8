// The layer's own call (no OS/2 counterpart): whether two names lead to one
// file, for a program that must not read the file it is writing.
#pragma once

#include "os2/os2.h"

// NO_ERROR when both names lead to one and the same file (a host file's
// device and inode; on a FAT image its directory entry), ERROR_NOT_SAME_DEVICE
// when they lead to two objects, else the code of a name that leads nowhere.
APIRET DosSameFile(PCSZ pszA, PCSZ pszB);
