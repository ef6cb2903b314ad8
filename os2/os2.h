// The OS/2 personality layer: the control-program, video, keyboard and disk
// device calls the zarn programs make, under their OS/2 names, with OS/2
// semantics and OS/2 return codes, implemented on POSIX and Linux.
//
// All declarations here are this project's own. Fixed-width types keep the
// 32-bit OS/2 sizes on LP64 hosts. Buffers that the OS/2 interfaces define as
// byte layouts (FEA2LIST, GEA2LIST, DENA2 lists, BIOS parameter blocks, track
// layouts) are passed as byte buffers with little-endian fields; use the
// helpers in os2/layout.h to read and write them, never struct casts.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- types

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using BOOL32 = std::uint32_t;
using APIRET = ULONG;
using APIRET16 = USHORT;
using PSZ = char*;
using PCSZ = const char*;
using PVOID = void*;

using HFILE = ULONG;  // file or drive handle; 0 is never a valid handle
using HDIR = ULONG;   // search handle
using HEV = ULONG;    // event semaphore
using HMTX = ULONG;   // mutex semaphore
using TID = ULONG;    // thread id
using HVIO = USHORT;  // always 0
using HKBD = USHORT;  // always 0

// Packed file date and time, exactly the 16-bit words that reach the disks:
// FDATE bits 15-9 year - 1980, 8-5 month, 4-0 day;
// FTIME bits 15-11 hours, 10-5 minutes, 4-0 seconds / 2.
using FDATE = USHORT;
using FTIME = USHORT;

constexpr FDATE make_fdate(unsigned year, unsigned month, unsigned day) {
    return static_cast<FDATE>(((year - 1980u) << 9) | (month << 5) | day);
}
constexpr FTIME make_ftime(unsigned hours, unsigned minutes, unsigned seconds) {
    return static_cast<FTIME>((hours << 11) | (minutes << 5) | (seconds / 2u));
}

// ---------------------------------------------------------------- return codes

constexpr APIRET NO_ERROR = 0;
constexpr APIRET ERROR_INVALID_FUNCTION = 1;
constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
constexpr APIRET ERROR_PATH_NOT_FOUND = 3;
constexpr APIRET ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr APIRET ERROR_ACCESS_DENIED = 5;
constexpr APIRET ERROR_INVALID_HANDLE = 6;
constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr APIRET ERROR_INVALID_ACCESS = 12;
constexpr APIRET ERROR_INVALID_DRIVE = 15;
constexpr APIRET ERROR_CURRENT_DIRECTORY = 16;
constexpr APIRET ERROR_NOT_SAME_DEVICE = 17;
constexpr APIRET ERROR_NO_MORE_FILES = 18;
constexpr APIRET ERROR_WRITE_PROTECT = 19;
constexpr APIRET ERROR_NOT_READY = 21;
constexpr APIRET ERROR_BAD_COMMAND = 22;
constexpr APIRET ERROR_CRC = 23;
constexpr APIRET ERROR_SEEK = 25;
constexpr APIRET ERROR_NOT_DOS_DISK = 26;
constexpr APIRET ERROR_SECTOR_NOT_FOUND = 27;
constexpr APIRET ERROR_WRITE_FAULT = 29;
constexpr APIRET ERROR_READ_FAULT = 30;
constexpr APIRET ERROR_GEN_FAILURE = 31;
constexpr APIRET ERROR_SHARING_VIOLATION = 32;
constexpr APIRET ERROR_LOCK_VIOLATION = 33;
constexpr APIRET ERROR_HANDLE_EOF = 38;
constexpr APIRET ERROR_NOT_SUPPORTED = 50;
constexpr APIRET ERROR_FILE_EXISTS = 80;
constexpr APIRET ERROR_CANNOT_MAKE = 82;
constexpr APIRET ERROR_INVALID_PARAMETER = 87;
constexpr APIRET ERROR_INTERRUPT = 95;
constexpr APIRET ERROR_TOO_MANY_SEMAPHORES = 100;
constexpr APIRET ERROR_DRIVE_LOCKED = 108;
constexpr APIRET ERROR_BROKEN_PIPE = 109;
constexpr APIRET ERROR_OPEN_FAILED = 110;
constexpr APIRET ERROR_BUFFER_OVERFLOW = 111;
constexpr APIRET ERROR_DISK_FULL = 112;
constexpr APIRET ERROR_INSUFFICIENT_BUFFER = 122;
constexpr APIRET ERROR_INVALID_NAME = 123;
constexpr APIRET ERROR_INVALID_LEVEL = 124;
constexpr APIRET ERROR_NEGATIVE_SEEK = 131;
constexpr APIRET ERROR_DIR_NOT_EMPTY = 145;
constexpr APIRET ERROR_FILENAME_EXCED_RANGE = 206;
constexpr APIRET ERROR_INVALID_EA_NAME = 254;
constexpr APIRET ERROR_EA_LIST_INCONSISTENT = 255;
constexpr APIRET ERROR_EAS_DIDNT_FIT = 275;
constexpr APIRET ERROR_EAS_NOT_SUPPORTED = 282;
constexpr APIRET ERROR_EA_VALUE_UNSUPPORTABLE = 287;
constexpr APIRET ERROR_TIMEOUT = 640;
constexpr APIRET ERROR_SEM_TIMEOUT = 121;
constexpr APIRET ERROR_MAX_THRDS_REACHED = 164;
constexpr APIRET ERROR_SEM_NOT_FOUND = 187;
constexpr APIRET ERROR_SEM_BUSY = 301;
constexpr APIRET ERROR_ALREADY_POSTED = 299;
constexpr APIRET ERROR_ALREADY_RESET = 300;
constexpr APIRET ERROR_NOT_OWNER = 288;
constexpr APIRET ERROR_BAD_ENVIRONMENT = 10;
constexpr APIRET ERROR_FILE_NOT_FOUND_EXEC = 2;
// What the command processor reports when it cannot find a program.
constexpr ULONG CMD_PROGRAM_NOT_FOUND = 1041;

// ---------------------------------------------------------------- DosOpen

// fsOpenFlags
constexpr ULONG OPEN_ACTION_FAIL_IF_EXISTS = 0x0000;
constexpr ULONG OPEN_ACTION_OPEN_IF_EXISTS = 0x0001;
constexpr ULONG OPEN_ACTION_REPLACE_IF_EXISTS = 0x0002;
constexpr ULONG OPEN_ACTION_FAIL_IF_NEW = 0x0000;
constexpr ULONG OPEN_ACTION_CREATE_IF_NEW = 0x0010;

// fsOpenMode
constexpr ULONG OPEN_ACCESS_READONLY = 0x0000;
constexpr ULONG OPEN_ACCESS_WRITEONLY = 0x0001;
constexpr ULONG OPEN_ACCESS_READWRITE = 0x0002;
constexpr ULONG OPEN_SHARE_DENYREADWRITE = 0x0010;
constexpr ULONG OPEN_SHARE_DENYWRITE = 0x0020;
constexpr ULONG OPEN_SHARE_DENYREAD = 0x0030;
constexpr ULONG OPEN_SHARE_DENYNONE = 0x0040;
constexpr ULONG OPEN_FLAGS_NOINHERIT = 0x0080;
constexpr ULONG OPEN_FLAGS_SEQUENTIAL = 0x0100;
constexpr ULONG OPEN_FLAGS_RANDOM = 0x0200;
constexpr ULONG OPEN_FLAGS_NO_CACHE = 0x1000;
constexpr ULONG OPEN_FLAGS_FAIL_ON_ERROR = 0x2000;
constexpr ULONG OPEN_FLAGS_WRITE_THROUGH = 0x4000;
constexpr ULONG OPEN_FLAGS_DASD = 0x8000;
// The layer's own (no OS/2 counterpart): a file this open creates
// exclusively is readable and writable by its owner alone until
// DosPublishFile, and is closed with DosCloseNewFile.
constexpr ULONG OPEN_FLAGS_PRIVATE = 0x00010000;

// pulAction results
constexpr ULONG FILE_EXISTED = 1;
constexpr ULONG FILE_CREATED = 2;
constexpr ULONG FILE_TRUNCATED = 3;

// File attributes
constexpr ULONG FILE_NORMAL = 0x0000;
constexpr ULONG FILE_READONLY = 0x0001;
constexpr ULONG FILE_HIDDEN = 0x0002;
constexpr ULONG FILE_SYSTEM = 0x0004;
constexpr ULONG FILE_DIRECTORY = 0x0010;
constexpr ULONG FILE_ARCHIVED = 0x0020;
// Search attributes that an entry must have (DosFindFirst).
constexpr ULONG MUST_HAVE_READONLY = FILE_READONLY << 8;
constexpr ULONG MUST_HAVE_HIDDEN = FILE_HIDDEN << 8;
constexpr ULONG MUST_HAVE_SYSTEM = FILE_SYSTEM << 8;
constexpr ULONG MUST_HAVE_DIRECTORY = FILE_DIRECTORY << 8;
constexpr ULONG MUST_HAVE_ARCHIVED = FILE_ARCHIVED << 8;

// DosSetFilePtr methods
constexpr ULONG FILE_BEGIN = 0;
constexpr ULONG FILE_CURRENT = 1;
constexpr ULONG FILE_END = 2;

// Information levels
constexpr ULONG FIL_STANDARD = 1;          // FILESTATUS3 / FILEFINDBUF3
constexpr ULONG FIL_QUERYEASIZE = 2;       // FILESTATUS4 / FILEFINDBUF4; set: EAOP2
constexpr ULONG FIL_QUERYEASFROMLIST = 3;  // EAOP2 with a GEA2LIST in, FEA2LIST out
constexpr ULONG FIL_STANDARDL = 11;        // FILESTATUS3L
constexpr ULONG DSPI_WRTTHRU = 0x10;

constexpr HDIR HDIR_SYSTEM = 1;
constexpr HDIR HDIR_CREATE = 0xFFFFFFFFu;
constexpr ULONG CCHMAXPATH = 260;
constexpr ULONG CCHMAXPATHCOMP = 256;

struct FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;       // clamped to 0xFFFFFFFF for larger files
    ULONG cbFileAlloc;  // clamped likewise
    ULONG attrFile;
};

struct FILESTATUS3L {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    std::int64_t cbFile;
    std::int64_t cbFileAlloc;
    ULONG attrFile;
};

struct FILESTATUS4 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    ULONG cbList;  // bytes an FEA2LIST of all the entry's EAs would take
};

struct FILEFINDBUF3 {
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
};

struct FILEFINDBUF4 {
    ULONG oNextEntryOffset;
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
    ULONG cbList;
    UCHAR cchName;
    CHAR achName[CCHMAXPATHCOMP];
};

// Extended attribute lists are byte buffers (see os2/layout.h):
//   FEA2LIST: u32 cbList (total bytes, itself included), then FEA2 entries:
//     u32 oNextEntryOffset (0 on the last), u8 fEA, u8 cbName, u16 cbValue,
//     name (cbName bytes) + NUL, value (cbValue bytes); entries 4-aligned.
//   GEA2LIST: u32 cbList, then GEA2 entries:
//     u32 oNextEntryOffset, u8 cbName, name + NUL; entries 4-aligned.
//   DENA2 (DosEnumAttribute level 1): u32 oNextEntryOffset, u8 fEA,
//     u8 cbName, u16 cbValue, name + NUL; entries 4-aligned.
struct EAOP2 {
    BYTE* fpGEA2List;  // GEA2LIST in (query) or null
    BYTE* fpFEA2List;  // FEA2LIST out (query) or in (set); its first u32 is the buffer size on a query
    ULONG oError;
};

constexpr ULONG ENUMEA_REFTYPE_FHANDLE = 0;
constexpr ULONG ENUMEA_REFTYPE_PATH = 1;
constexpr ULONG ENUMEA_LEVEL_NO_VALUE = 1;
constexpr BYTE FEA_NEEDEA = 0x80;

constexpr ULONG FSIL_ALLOC = 1;
constexpr ULONG FSIL_VOLSER = 2;
struct FSALLOCATE {
    ULONG idFileSystem;
    ULONG cSectorUnit;
    ULONG cUnit;       // clamped so that cUnit * cSectorUnit * cbSector fits in LONG
    ULONG cUnitAvail;  // clamped likewise
    USHORT cbSector;
};

struct VOLUMELABEL {
    BYTE cch;  // characters in the label
    CHAR szVolLabel[12];
};
struct FSINFO {
    ULONG ulVSN;  // volume serial number
    VOLUMELABEL vol;
};
struct DATETIME {
    UCHAR hours;
    UCHAR minutes;
    UCHAR seconds;
    UCHAR hundredths;
    UCHAR day;
    UCHAR month;
    USHORT year;
    SHORT timezone;
    UCHAR weekday;
};

// ---------------------------------------------------------------- files

APIRET DosOpen(PCSZ pszFileName, HFILE* phf, ULONG* pulAction, ULONG cbFile, ULONG ulAttribute,
               ULONG fsOpenFlags, ULONG fsOpenMode, EAOP2* peaop2);
APIRET DosClose(HFILE hFile);
APIRET DosRead(HFILE hFile, PVOID pBuffer, ULONG cbRead, ULONG* pcbActual);
APIRET DosWrite(HFILE hFile, const void* pBuffer, ULONG cbWrite, ULONG* pcbActual);
APIRET DosSetFilePtr(HFILE hFile, LONG ib, ULONG method, ULONG* ibActual);
APIRET DosSetFileSize(HFILE hFile, ULONG cbSize);
// 64-bit forms, for files of 2 GiB and more.
using LONGLONG = std::int64_t;
APIRET DosSetFilePtrL(HFILE hFile, LONGLONG ib, ULONG method, LONGLONG* ibActual);
APIRET DosSetFileSizeL(HFILE hFile, LONGLONG cbSize);
APIRET DosResetBuffer(HFILE hFile);
APIRET DosDelete(PCSZ pszFile);
APIRET DosCreateDir(PCSZ pszDirName, EAOP2* peaop2);
APIRET DosDeleteDir(PCSZ pszDir);

// The layer's own calls (no OS/2 counterpart), for a restore that changes
// no file the user has until its replacement is whole.
// Gives the file pszFrom the name pszTo in the same directory in one step
// (17 for another directory). With MOVE_REPLACE a file standing under pszTo
// is replaced, the name itself (a host link is replaced, not what it points
// at); never a directory or a read-only file (5) or a file open anywhere
// (32). Without it anything under pszTo gives 5.
constexpr ULONG MOVE_REPLACE = 1;
// Replaces under pszTo only a host link that leads to nothing in the drive
// (dangling, or out of it): the link goes, what it names stays.
constexpr ULONG MOVE_REPLACE_LINK = 2;
APIRET DosMoveFile(PCSZ pszFrom, PCSZ pszTo, ULONG flags);
// Closes a file created with OPEN_FLAGS_PRIVATE (exclusively). With a name,
// the file takes that name in its directory as DosMoveFile gives it (with
// MOVE_REPLACE replacing a file there), and is removed when it cannot;
// without one (null) it is removed. On a host directory such a file has no
// name until then where the file system allows: a kill leaves nothing.
APIRET DosCloseNewFile(HFILE hFile, PCSZ pszName, ULONG flags);
// Gives a file created with OPEN_FLAGS_PRIVATE the permissions an ordinary
// create gives (0666 less the umask); nothing to do on a FAT drive.
APIRET DosPublishFile(HFILE hFile);
// Makes room on the disk for the bytes [offset, offset + length) of a file
// open for writing without changing its size: 112 when the disk has not
// that much. Where nothing can be reserved (FAT drives, virtual floppies,
// host file systems without it) it does nothing: their writes find out.
APIRET DosReserveSpace(HFILE hFile, LONGLONG offset, LONGLONG length);

APIRET DosFindFirst(PCSZ pszPattern, HDIR* phdir, ULONG flAttribute, PVOID pfindbuf, ULONG cbBuf,
                    ULONG* pcFileNames, ULONG ulInfoLevel);
APIRET DosFindNext(HDIR hDir, PVOID pfindbuf, ULONG cbfindbuf, ULONG* pcFilenames);
APIRET DosFindClose(HDIR hDir);

APIRET DosQueryFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfo, ULONG cbInfoBuf);
APIRET DosSetFileInfo(HFILE hf, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET DosSetPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf,
                      ULONG flOptions);
APIRET DosEnumAttribute(ULONG ulRefType, const void* pvFile, ULONG ulEntry, PVOID pvBuf,
                        ULONG cbBuf, ULONG* pulCount, ULONG ulInfoLevel);
APIRET DosQueryFSInfo(ULONG disknum, ULONG infolevel, PVOID pBuf, ULONG cbBuf);

// Drives are numbered 1 (A) to 26 (Z); 0 means the current drive.
APIRET DosQueryCurrentDisk(ULONG* pdisknum, ULONG* plogical);
APIRET DosSetDefaultDisk(ULONG disknum);
APIRET DosQueryCurrentDir(ULONG disknum, PSZ pBuf, ULONG* pcbBuf);
APIRET DosSetCurrentDir(PCSZ pszDir);

// Hard-error pop-ups do not exist here: the call answers NO_ERROR and
// changes nothing, so a program that turns them off runs unchanged.
APIRET DosError(ULONG error);
constexpr ULONG FERR_DISABLEHARDERR = 0;

// ---------------------------------------------------------------- device I/O (category 8)

constexpr ULONG IOCTL_DISK = 8;
constexpr ULONG DSK_LOCKDRIVE = 0x00;
constexpr ULONG DSK_UNLOCKDRIVE = 0x01;
constexpr ULONG DSK_REDETERMINEMEDIA = 0x02;
constexpr ULONG DSK_BLOCKREMOVABLE = 0x20;
constexpr ULONG DSK_SETDEVICEPARAMS = 0x43;
constexpr ULONG DSK_WRITETRACK = 0x44;
constexpr ULONG DSK_FORMATVERIFY = 0x45;
constexpr ULONG DSK_GETDEVICEPARAMS = 0x63;
constexpr ULONG DSK_READTRACK = 0x64;

// BIOS parameter block: 36-byte buffer. Offsets the programs read:
constexpr ULONG BPB_SIZE = 36;
constexpr ULONG BPB_BYTES_PER_SECTOR = 0;   // u16
constexpr ULONG BPB_TOTAL_SECTORS = 8;      // u16
constexpr ULONG BPB_SECTORS_PER_TRACK = 13; // u16
constexpr ULONG BPB_HEADS = 15;             // u16
constexpr ULONG BPB_CYLINDERS = 31;         // u16
// Track layout: 1033-byte buffer: u8 command, u16 head, u16 cylinder,
// u16 first sector (index into the table), u16 sector count, then up to 256
// four-byte entries: (u16 sector number, u16 sector size) for read and write,
// (u8 cylinder, u8 head, u8 sector, u8 size code) for format.
constexpr ULONG TRACK_LAYOUT_SIZE = 1033;

APIRET DosDevIOCtl(HFILE hDevice, ULONG category, ULONG function, PVOID pParams, ULONG cbParmLenMax,
                   ULONG* pcbParmLen, PVOID pData, ULONG cbDataLenMax, ULONG* pcbDataLen);

// ---------------------------------------------------------------- time, memory, threads, processes

APIRET DosGetDateTime(DATETIME* pdt);
APIRET DosSleep(ULONG msec);
APIRET DosBeep(ULONG freq, ULONG dur);

constexpr ULONG PAG_READ = 0x1, PAG_WRITE = 0x2, PAG_COMMIT = 0x10;
APIRET DosAllocMem(PVOID* ppb, ULONG cb, ULONG flag);
APIRET DosFreeMem(PVOID pb);

// A thread's one parameter is as wide as an address, as ULONG was on OS/2,
// so that a thread can be handed the state it works on.
using THREADPARAM = std::uintptr_t;
using PFNTHREAD = void (*)(THREADPARAM);
constexpr ULONG CREATE_READY = 0;
APIRET DosCreateThread(TID* ptid, PFNTHREAD pfn, THREADPARAM param, ULONG flag, ULONG cbStack);

constexpr ULONG PRTYS_THREAD = 2;
constexpr ULONG PRTYC_NOCHANGE = 0;
constexpr LONG PRTYD_MAXIMUM = 31;
APIRET DosSetPriority(ULONG scope, ULONG ulClass, LONG delta, ULONG PorTid);

constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
APIRET DosCreateMutexSem(PCSZ pszName, HMTX* phmtx, ULONG flAttr, BOOL32 fState);
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
APIRET DosReleaseMutexSem(HMTX hmtx);
APIRET DosCloseMutexSem(HMTX hmtx);
APIRET DosCreateEventSem(PCSZ pszName, HEV* phev, ULONG flAttr, BOOL32 fState);
APIRET DosPostEventSem(HEV hev);
APIRET DosResetEventSem(HEV hev, ULONG* pulPostCt);
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
APIRET DosCloseEventSem(HEV hev);

constexpr ULONG EXIT_THREAD = 0;
constexpr ULONG EXIT_PROCESS = 1;
// EXIT_PROCESS ends every thread at once, after the layer has restored the
// terminal and flushed the screen.
[[noreturn]] void DosExit(ULONG action, ULONG result);

struct RESULTCODES {
    ULONG codeTerminate;  // TC_EXIT when the program ended normally
    ULONG codeResult;     // its exit code
};
constexpr ULONG TC_EXIT = 0;
constexpr ULONG TC_KILLPROCESS = 2;
constexpr ULONG EXEC_SYNC = 0;
// Runs a program and waits for it. The command processor ("CMD.EXE", argument
// text "/C prog ...") is served by /bin/sh -c; its "not found" is reported as
// codeResult 1041.
APIRET DosExecPgm(PSZ pObjname, LONG cbObjname, ULONG execFlag, PCSZ pArg, PCSZ pEnv,
                  RESULTCODES* pRes, PCSZ pName);

// ---------------------------------------------------------------- video

struct VIOCURSORINFO {
    USHORT yStart;
    USHORT cEnd;
    USHORT cx;
    USHORT attr;  // 0xFFFF (-1) hides the cursor
};

APIRET16 VioWrtCharStr(const char* pchStr, USHORT cb, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET16 VioWrtCellStr(const char* pchCellStr, USHORT cb, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET16 VioWrtNAttr(const BYTE* pAttr, USHORT usTimes, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET16 VioWrtNChar(const char* pchChar, USHORT usTimes, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET16 VioWrtNCell(const BYTE* pCell, USHORT usTimes, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET16 VioScrollUp(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow, USHORT usRightCol,
                     USHORT cbLines, const BYTE* pCell, HVIO hvio);
APIRET16 VioScrollDn(USHORT usTopRow, USHORT usLeftCol, USHORT usBotRow, USHORT usRightCol,
                     USHORT cbLines, const BYTE* pCell, HVIO hvio);
APIRET16 VioReadCellStr(char* pchCellStr, USHORT* pcb, USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET16 VioGetCurPos(USHORT* pusRow, USHORT* pusColumn, HVIO hvio);
APIRET16 VioSetCurPos(USHORT usRow, USHORT usColumn, HVIO hvio);
APIRET16 VioGetCurType(VIOCURSORINFO* pvioCursorInfo, HVIO hvio);
APIRET16 VioSetCurType(const VIOCURSORINFO* pvioCursorInfo, HVIO hvio);

// ---------------------------------------------------------------- keyboard

struct KBDKEYINFO {
    UCHAR chChar;
    UCHAR chScan;
    UCHAR fbStatus;  // KBDTRF_FINAL_CHAR_IN when the key is complete
    UCHAR bNlsShift;
    USHORT fsState;
    ULONG time;
};
constexpr UCHAR KBDTRF_FINAL_CHAR_IN = 0x40;
constexpr USHORT IO_WAIT = 0;
constexpr USHORT IO_NOWAIT = 1;

APIRET16 KbdCharIn(KBDKEYINFO* pkbci, USHORT fWait, HKBD hkbd);
APIRET16 KbdFlushBuffer(HKBD hkbd);

// ---------------------------------------------------------------- lists of media
// An extension of this layer: ZARN_DRIVE_<L> may hold several host paths
// separated by ":", the media of that drive; one of them is in the drive
// (the first at the start). Drive letters are 'A' to 'Z'.

// The number of media of the drive: 0 when it is not mapped, 1 for a single
// host path (and for C: unmapped), more for a list.
int os2_media_count(char drive);
// The index of the medium in the drive (0 for a single path).
int os2_media_current(char drive);
// Puts medium index of the list into the drive; false when there is none.
bool os2_media_insert(char drive, int index);
// The host path of medium index into out (cut to size); false when none.
bool os2_media_path(char drive, int index, char* out, unsigned size);
// Why the drive is not ready, in the user's words ("drive A: is not mapped:
// set ZARN_DRIVE_A", "ZARN_DRIVE_A=/srv/floppy: no such file or
// directory"); false when its medium is there.
bool os2_drive_cause(char drive, char* out, unsigned size);
// Whether standard input is a terminal, so a user can answer a question.
bool os2_input_is_terminal();
// Whether standard input is not a terminal and has come to its end (a file
// read through, /dev/null, a pipe closed by its writer): no key will come.
// Keys already read stay for the next KbdCharIn.
bool os2_input_at_end();

// ---------------------------------------------------------------- process start

// Every program's host main() calls this: it converts the UTF-8 arguments to
// code page 437, prepares the screen and keyboard, runs entry, and ends the
// process through DosExit with its result.
int os2_run(int argc, char** argv, int (*entry)(int argc, char** argv));
