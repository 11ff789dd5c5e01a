// The operating system at hand on Linux, macOS and other POSIX systems.
#include "os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/inotify.h>
#include <sys/ioctl.h>
#endif
#if defined(__APPLE__)
#include <crt_externs.h>
#else
extern char** environ;
#endif

#include <cstring>
#include <string>

namespace os {

const bool kLibraryTextIsUtf8 = false;
const char* const kPathSeparators = "/";
const char kFolderSeparator = ':';
const char* const kNowhere = "/dev/null/";  // not a folder: ENOTDIR below it

// A shared library on macOS reaches environ only through this call.
char** environment() {
#if defined(__APPLE__)
  return *_NSGetEnviron();
#else
  return environ;
#endif
}

namespace {

// The open() flags of a stdio mode.
int openFlags(const char* mode) {
  int flags = O_RDONLY;
  if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  if (std::strchr(mode, '+') != nullptr) flags = (flags & ~O_WRONLY) | O_RDWR;
  return flags;
}

}  // namespace

// The path is looked at before it is opened, so that a FIFO never blocks and
// a device is never opened, and the open file again, in case the path changed
// in between.
FILE* openRegularFile(const char* path, const char* mode) {
  const int flags = openFlags(mode);
  struct stat info;
  const bool found = stat(path, &info) == 0;
  if (found ? !S_ISREG(info.st_mode) : (flags & O_CREAT) == 0) return nullptr;
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != -1) {
    file = fdopen(fd, mode);
  }
  if (file == nullptr) close(fd);
  return file;
}

bool isPath(const std::string& name) {
  return name.compare(0, 1, "/") == 0 || name.compare(0, 2, "./") == 0 ||
         name.compare(0, 3, "../") == 0 || name.compare(0, 2, "~/") == 0;
}

// The library's own folders hold its files.
std::string bundledDataFolder() { return std::string(); }

int seek(FILE* file, long long offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence);
}

long long tell(FILE* file) { return ftello(file); }

bool exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

FileState fileState(const char* path) {
  FileState state;
  struct stat info;
  if (stat(path, &info) != 0) return state;
  if (!S_ISREG(info.st_mode)) {
    state.kind = S_ISDIR(info.st_mode) ? FileState::kFolder : FileState::kOther;
    return state;
  }
  state.kind = FileState::kRegular;
  state.device = static_cast<unsigned long long>(info.st_dev);
  state.inode = static_cast<unsigned long long>(info.st_ino);
  state.size = static_cast<unsigned long long>(info.st_size);
#if defined(__APPLE__)
  state.modified_ns = info.st_mtimespec.tv_sec * 1000000000LL + info.st_mtimespec.tv_nsec;
#else
  state.modified_ns = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
#endif
  return state;
}

bool isSpecial(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

bool makeFolder(const char* path) { return mkdir(path, 0755) == 0; }

bool removeFile(const char* path) { return unlink(path) == 0; }

bool renameFile(const char* from, const char* to) { return std::rename(from, to) == 0; }

#if defined(__linux__)

namespace {

// What can change what a path names: a file created, deleted, moved, written
// or given other attributes in the folder, and the folder itself moved or
// deleted.
const uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                          IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderWatch::FolderWatch() : handle_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), complete_(true) {}

FolderWatch::~FolderWatch() {
  if (handle_ >= 0) close(handle_);
}

void FolderWatch::add(const char* path) noexcept {
  try {
    std::string folder(path);
    for (;;) {
      const size_t slash = folder.find_last_of('/');
      folder = slash == std::string::npos ? std::string(".")
               : slash == 0               ? std::string("/")
                                          : folder.substr(0, slash);
      struct stat info;
      if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) break;
      if (folder == "/" || folder == ".") break;
    }
    if (handle_ < 0 || inotify_add_watch(handle_, folder.c_str(), kChanges) < 0) complete_ = false;
  } catch (...) {
    complete_ = false;
  }
}

bool FolderWatch::quiet() noexcept {
  bool quiet = handle_ >= 0 && complete_;
  // Asking how many bytes of events wait is the cheaper system call when
  // none do, as on almost every call; what waits is read away.
  int waiting = 0;
  if (handle_ >= 0 && (ioctl(handle_, FIONREAD, &waiting) != 0 || waiting > 0)) {
    alignas(struct inotify_event) char events[4096];
    while (read(handle_, events, sizeof events) > 0) quiet = false;
  }
  return quiet;
}

void FolderWatch::clear() noexcept {
  if (handle_ >= 0) close(handle_);
  handle_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  complete_ = true;
}

#else

// macOS and other POSIX systems: no watch, the paths are looked at each time.
FolderWatch::FolderWatch() : handle_(-1), complete_(false) {}
FolderWatch::~FolderWatch() {}
void FolderWatch::add(const char*) noexcept {}
bool FolderWatch::quiet() noexcept { return false; }
void FolderWatch::clear() noexcept {}

#endif

}  // namespace os
