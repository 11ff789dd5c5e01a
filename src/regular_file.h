// Opening a file only when it is a regular file, and the few other file
// operations the library's file interfaces need, each in the form of the
// operating system at hand: src/regular_file_posix.cpp or
// src/regular_file_windows.cpp. Paths are in the encoding the library uses
// for them (UTF-8 on Windows).
#ifndef CARTEX_REGULAR_FILE_H
#define CARTEX_REGULAR_FILE_H

#include <cstdio>

namespace regularfile {

// path opened as std::fopen(path, mode) would open it, but only when it is a
// regular file: a FIFO, pipe, device, socket or folder gives null at once,
// without blocking and without a device being opened. The caller owns the
// file and closes it with std::fclose.
FILE* open(const char* path, const char* mode);

// 64-bit std::fseek and std::ftell.
int seek(FILE* file, long long offset, int whence);
long long tell(FILE* file);

// Whether path names a regular file or a folder.
bool exists(const char* path);

// Whether path names something other than a regular file that a plain
// std::fopen would open or wait on (a folder, FIFO, device or socket), as the
// library's own look-ups outside the bridge's file access would.
bool isSpecial(const char* path);

bool makeFolder(const char* path);
bool remove(const char* path);

// Moves from to to, replacing a file there.
bool rename(const char* from, const char* to);

}  // namespace regularfile

#endif
