// The layer's FAT driver as the public calls reach it. A drive mapped to an
// image file or block device whose sector 0 holds a sound FAT12/FAT16 boot
// sector is a disk with a file system through these; the host path of each
// call gives ERROR_NOT_DOS_DISK for such a drive and hands the call here.
// Every function returns ERROR_NOT_DOS_DISK itself when the drive holds no
// FAT file system (an unformatted or raw disk). No extended attributes are
// kept: a query finds none, a set of any gives ERROR_EAS_NOT_SUPPORTED.
#pragma once

#include "os2/fs/fs_internal.h"

#include <memory>
#include <string>
#include <vector>

namespace os2fs {

struct FatFile;  // an open file on a FAT volume: one per handle

APIRET fat_open(PCSZ name, ULONG cbFile, ULONG attribute, ULONG open_flags, ULONG open_mode, EAOP2* eaop2,
                std::shared_ptr<FatFile>* out, ULONG* action);
APIRET fat_close(FatFile& f);
APIRET fat_read(FatFile& f, PVOID buf, ULONG cb, ULONG* actual);
APIRET fat_write(FatFile& f, const void* buf, ULONG cb, ULONG* actual);
APIRET fat_seek(FatFile& f, LONGLONG ib, ULONG method, LONGLONG* actual);
APIRET fat_set_size(FatFile& f, LONGLONG size);
// DosResetBuffer: everything of the volume to the medium, read back from it.
APIRET fat_flush(FatFile& f);
APIRET fat_query_file_info(FatFile& f, ULONG level, PVOID info, ULONG cb);
APIRET fat_set_file_info(FatFile& f, ULONG level, PVOID info, ULONG cb);
// The open FAT file behind a handle, or null (file.cpp).
std::shared_ptr<FatFile> fat_file_of(HFILE h);

APIRET fat_delete(PCSZ name);
// DosMoveFile on a FAT drive (fat_move.cpp).
APIRET fat_move_file(PCSZ from, PCSZ to, bool replace);
APIRET fat_create_dir(PCSZ name, EAOP2* eaop2);
APIRET fat_delete_dir(PCSZ name);
// Every entry of the directory that matches the pattern, in directory
// order, whatever its attributes (the caller filters them).
APIRET fat_find(PCSZ pattern, ULONG level, std::vector<FindEntry>* out);
APIRET fat_query_path_info(PCSZ name, ULONG level, PVOID info, ULONG cb);
APIRET fat_set_path_info(PCSZ name, ULONG level, PVOID info, ULONG cb);
// NO_ERROR when the object exists (DosEnumAttribute, which finds no EAs).
APIRET fat_path_exists(PCSZ name);

struct FatSpace {
    ULONG sectors_per_unit = 0, units = 0, free_units = 0, bytes_per_sector = 0;
};
APIRET fat_space(int drive, FatSpace* out);
// The volume label (the root's label entry, else the boot record's) and
// serial number.
APIRET fat_label(int drive, std::string* label, ULONG* serial);
// DosSetCurrentDir on a FAT drive; DosQueryCurrentDir asks fat_ready.
APIRET fat_set_current_dir(PCSZ name);
APIRET fat_ready(int drive);

}  // namespace os2fs
