// What differs between operating systems, behind one header: the build
// compiles os_posix.cpp (src/Makevars, which configure writes) or
// os_windows.cpp (src/Makevars.ucrt). Paths are in the encoding the library
// uses for them: the native one on POSIX systems, UTF-8 on Windows.
#ifndef CARTEX_OS_H
#define CARTEX_OS_H

#include <cstdio>
#include <string>

namespace os {

// Whether the library reads text (definitions and the paths in them) as
// UTF-8 whatever the system's code page, as it does on Windows.
extern const bool kLibraryTextIsUtf8;

// What separates the folders in PROJ_DATA and PROJ_LIB.
extern const char kFolderSeparator;

// The process's environment, "NAME=value" entries ending with a null.
char** environment();

// What separates the parts of a path.
extern const char* const kPathSeparators;

// A folder no file can ever be found in ("/dev/null/"): a path that starts
// with it names nothing, now or later.
extern const char* const kNowhere;

// Whether the library takes name as a path of its own (absolute, or relative
// to the working folder) rather than looking it up in its folders.
bool isPath(const std::string& name);

// The package's own copy of the library's support files, where the build
// installs one (Windows: a user's machine has no proj.db of its own); empty
// otherwise.
std::string bundledDataFolder();

// path opened as std::fopen(path, mode) would open it, but only when it is a
// regular file: a FIFO, pipe, device, socket or folder gives null at once,
// without blocking and without a device being opened. The caller owns the
// file and closes it with std::fclose.
FILE* openRegularFile(const char* path, const char* mode);

// 64-bit std::fseek and std::ftell.
int seek(FILE* file, long long offset, int whence);
long long tell(FILE* file);

// Whether path names a regular file or a folder.
bool exists(const char* path);

// What a path names now, as far as what the library would read from it: a
// regular file's identity, size and modification time; for a folder or
// anything else, only its kind (a folder's time changes with what it holds).
struct FileState {
  enum Kind { kMissing, kRegular, kFolder, kOther } kind = kMissing;
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified_ns = 0;
  bool operator==(const FileState& other) const {
    return kind == other.kind && device == other.device && inode == other.inode &&
           size == other.size && modified_ns == other.modified_ns;
  }
  bool operator!=(const FileState& other) const { return !(*this == other); }
};
FileState fileState(const char* path);

// Learns of changes in the folders that hold the paths it is given, where
// the system tells of them (inotify on Linux), so that paths need not be
// looked at again while nothing happened there. Elsewhere, or when the
// system refuses a watch, it never says "quiet".
class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches the folder that holds path, or its nearest folder that exists.
  void add(const char* path) noexcept;
  // True when nothing has happened in the watched folders since the last
  // call and every watch asked for since clear() was taken.
  bool quiet() noexcept;
  // Forgets every watch.
  void clear() noexcept;

 private:
  int handle_;
  bool complete_;
};

// Whether path names something other than a regular file that a plain
// std::fopen would open or wait on (a folder, FIFO, device or socket), as the
// library's own look-ups outside the bridge's file access would.
bool isSpecial(const char* path);

bool makeFolder(const char* path);
bool removeFile(const char* path);

// Moves from to to, replacing a file there.
bool renameFile(const char* from, const char* to);

}  // namespace os

#endif
