// Regular files on POSIX systems.
#ifndef _WIN32

#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace regularfile {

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
FILE* open(const char* path, const char* mode) {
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

int seek(FILE* file, long long offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence);
}

long long tell(FILE* file) { return ftello(file); }

bool exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

bool isSpecial(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && !S_ISREG(info.st_mode);
}

bool makeFolder(const char* path) { return mkdir(path, 0755) == 0; }

bool remove(const char* path) { return unlink(path) == 0; }

bool rename(const char* from, const char* to) { return std::rename(from, to) == 0; }

}  // namespace regularfile

#endif
