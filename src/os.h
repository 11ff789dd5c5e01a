// What differs between operating systems, behind one header: the build
// compiles os_posix.cpp (src/Makevars, which configure writes) or
// os_windows.cpp (src/Makevars.ucrt). Paths are in the encoding the library
// uses for them: the native one on POSIX systems, UTF-8 on Windows.
#ifndef CARTEX_OS_H
#define CARTEX_OS_H

#include <cstdio>
#include <new>
#include <string>

namespace os {

// Whether the library reads text (definitions and the paths in them) as
// UTF-8 whatever the system's code page, as it does on Windows.
extern const bool kLibraryTextIsUtf8;

// What separates the folders in PROJ_DATA and PROJ_LIB.
extern const char kFolderSeparator;

// The process's environment, "NAME=value" entries ending with a null; an
// empty one when the process has none (clearenv() leaves environ null).
char** environment();

// Gives the process's variable name the value, or removes it when value is
// null.
void setVariable(const char* name, const char* value);

// A number that tells the process apart from the one it was forked from (and
// stays the same within it): what a process keeps of its parent's (an
// inotify instance, a connection) is shared with the parent, and a child must
// neither read it nor trust what it learnt.
unsigned forkGeneration();

// What separates the parts of a path.
extern const char* const kPathSeparators;

// A folder no file can ever be found in ("/dev/null/"): a path that starts
// with it names nothing, now or later.
extern const char* const kNowhere;

// Whether the library takes name as a path of its own (absolute, or relative
// to the working folder) rather than looking it up in its folders.
bool isPath(const std::string& name);

// path as the working folder makes it now, absolute (path itself when it is
// absolute already, or the working folder cannot be named).
std::string absolutePath(const std::string& path);

// The package's own copy of the library's support files, where the build
// installs one (Windows: a user's machine has no proj.db of its own); empty
// otherwise.
std::string bundledDataFolder();

// path opened as std::fopen(path, mode) would open it, but only when it is a
// regular file: a FIFO, pipe, device, socket or folder gives null at once,
// without blocking and without a device being opened. The caller owns the
// file and closes it with std::fclose.
FILE* openRegularFile(const char* path, const char* mode);


// Whether path names a regular file or a folder.
bool exists(const char* path);

// What a path names now, as far as what the library would read from it: a
// regular file's identity, size, and modification and change times (the
// change time moves with every write and every time set, so a rewrite with
// its size and times restored still shows); for a folder or anything else,
// only its kind (a folder's times change with what it holds).
struct FileState {
  enum Kind { kMissing, kRegular, kFolder, kOther } kind = kMissing;
  unsigned long long device = 0, inode = 0, size = 0;
  long long modified_ns = 0, changed_ns = 0;
  // Whether any later change is sure to show in the times: false while the
  // file system's clock has not moved on since the last change, when a
  // second write of the same size would leave the same times behind.
  bool settled = true;
  bool operator==(const FileState& other) const {
    return kind == other.kind && device == other.device && inode == other.inode &&
           size == other.size && modified_ns == other.modified_ns &&
           changed_ns == other.changed_ns;
  }
  bool operator!=(const FileState& other) const { return !(*this == other); }
};
FileState fileState(const char* path);

// A regular file the library reads (or writes) through the bridge, at a
// place the handle keeps itself: the system's file offset, which the
// children of a fork share with their parent, is never moved, so that
// processes reading one inherited file at once never move each other's
// place (pread and pwrite; Windows, which has no fork, goes through stdio).
class LibraryFile {
 public:
  // path opened as openRegularFile opens it; null when that gives null. The
  // caller owns the file and deletes it.
  static LibraryFile* open(const char* path, const char* mode) {
    FILE* file = openRegularFile(path, mode);
    if (file == nullptr) return nullptr;
    LibraryFile* opened = new (std::nothrow) LibraryFile(file);
    if (opened == nullptr) std::fclose(file);
    return opened;
  }
  ~LibraryFile() { std::fclose(file_); }
  LibraryFile(const LibraryFile&) = delete;
  LibraryFile& operator=(const LibraryFile&) = delete;

  // As std::fread and std::fwrite of size bytes: the bytes moved.
  size_t read(void* buffer, size_t size);
  size_t write(const void* buffer, size_t size);
  // As std::fseek (SEEK_SET, SEEK_CUR, SEEK_END) and std::ftell, in 64 bits.
  bool seek(long long offset, int whence);
  long long tell();
  // What the file open here is (which its path may no longer name).
  FileState state() const;

 private:
  explicit LibraryFile(FILE* file) : file_(file) {}
  FILE* file_;
  long long place_ = 0;  // POSIX: where the next read or write begins
};

// Learns from the system of changes to what the paths it is given name,
// where it can be sure to hear of every one (inotify on Linux), so that those
// paths need not be looked at while it hears nothing. Elsewhere, and for a
// path it cannot be sure of, add() says so and the path must be looked at.
class PathWatch {
 public:
  PathWatch();
  ~PathWatch();
  PathWatch(const PathWatch&) = delete;
  PathWatch& operator=(const PathWatch&) = delete;

  // Watches what path names, from now on: true when the system will tell of
  // every change to it (src/os_posix.cpp says which). Called before the
  // path's state is read, so that no change falls between the two.
  bool add(const char* path) noexcept;

  // What it has heard since the last call about the paths added: nothing; a
  // change to one of them; or that it may have missed some (events lost,
  // mounts changed, the working folder that relative paths were watched from
  // is another, or this process is a fork's child, which takes none of its
  // parent's events). After kUnsure it watches nothing: every path must be
  // added again, then looked at.
  enum News { kNothing, kChange, kUnsure };
  News news() noexcept;

  // Forgets every path.
  void clear() noexcept;

 private:
  struct Watches;
  Watches* watches_;  // owned; null where the system offers no watch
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
