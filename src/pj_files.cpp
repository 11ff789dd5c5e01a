// The library's files (+init= files, grids, proj.ini) read through stdio, as
// the library itself reads them, but opened only when they are regular files.
// PROJ 7 and later take a file interface per context; PROJ 6 takes the older
// one of proj_api.h.
#include "pj_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#if PROJ_VERSION_MAJOR < 7
#include <cstring>
#define ACCEPT_USE_OF_DEPRECATED_PROJ_API_H
#include <proj_api.h>
#endif

namespace pjclassic {

namespace {

// Opens path as fdopen(mode) would a file opened with flags, but only when it
// is a regular file. The path is looked at before it is opened, so that a FIFO
// never blocks and a device is never opened, and the open file again, in case
// the path changed in between.
FILE* openRegularFile(const char* path, int flags, const char* mode) {
  struct stat info;
  const bool exists = stat(path, &info) == 0;
  if (exists ? !S_ISREG(info.st_mode) : (flags & O_CREAT) == 0) return nullptr;
  const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != -1) {
    file = fdopen(fd, mode);
  }
  if (file == nullptr) close(fd);
  return file;
}

#if PROJ_VERSION_MAJOR >= 7

FILE* asFile(PROJ_FILE_HANDLE* handle) { return reinterpret_cast<FILE*>(handle); }

PROJ_FILE_HANDLE* openFile(PJ_CONTEXT*, const char* path, PROJ_OPEN_ACCESS access, void*) {
  FILE* file = nullptr;
  switch (access) {
    case PROJ_OPEN_ACCESS_READ_ONLY:
      file = openRegularFile(path, O_RDONLY, "rb");
      break;
    case PROJ_OPEN_ACCESS_READ_UPDATE:
      file = openRegularFile(path, O_RDWR, "r+b");
      break;
    case PROJ_OPEN_ACCESS_CREATE:
      file = openRegularFile(path, O_RDWR | O_CREAT | O_TRUNC, "w+b");
      break;
  }
  return reinterpret_cast<PROJ_FILE_HANDLE*>(file);
}

size_t readFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void* buffer, size_t size, void*) {
  return std::fread(buffer, 1, size, asFile(handle));
}

size_t writeFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, const void* buffer, size_t size,
                 void*) {
  return std::fwrite(buffer, 1, size, asFile(handle));
}

int seekFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, long long offset, int whence, void*) {
  return fseeko(asFile(handle), static_cast<off_t>(offset), whence) == 0;
}

unsigned long long tellFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void*) {
  return static_cast<unsigned long long>(ftello(asFile(handle)));
}

void closeFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void*) { std::fclose(asFile(handle)); }

// Folders count: the library asks whether its own folders exist.
int fileExists(PJ_CONTEXT*, const char* path, void*) {
  struct stat info;
  return stat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

int makeFolder(PJ_CONTEXT*, const char* path, void*) { return mkdir(path, 0755) == 0; }

int removeFile(PJ_CONTEXT*, const char* path, void*) { return unlink(path) == 0; }

int renameFile(PJ_CONTEXT*, const char* from, const char* to, void*) {
  return std::rename(from, to) == 0;
}

const PROJ_FILE_API kRegularFiles = {1,         openFile,   readFile,   writeFile,
                                     seekFile,  tellFile,   closeFile,  fileExists,
                                     makeFolder, removeFile, renameFile};

}  // namespace

bool openRegularFilesOnly(PJ_CONTEXT* ctx) {
  return proj_context_set_fileapi(ctx, &kRegularFiles, nullptr);
}

#else

FILE* asFile(PAFile handle) { return reinterpret_cast<FILE*>(handle); }

// access is a stdio mode; the library only ever reads ("rb", "rt").
PAFile openFile(projCtx, const char* path, const char* access) {
  int flags = O_RDONLY;
  if (access[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (access[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  if (std::strchr(access, '+') != nullptr) flags = (flags & ~O_WRONLY) | O_RDWR;
  return reinterpret_cast<PAFile>(openRegularFile(path, flags, access));
}

size_t readFile(void* buffer, size_t size, size_t count, PAFile handle) {
  return std::fread(buffer, size, count, asFile(handle));
}

int seekFile(PAFile handle, long offset, int whence) {
  return std::fseek(asFile(handle), offset, whence);
}

long tellFile(PAFile handle) { return std::ftell(asFile(handle)); }

void closeFile(PAFile handle) { std::fclose(asFile(handle)); }

// The library keeps the pointer, so the table lives as long as the process.
projFileAPI regular_files = {openFile, readFile, seekFile, tellFile, closeFile};

}  // namespace

bool openRegularFilesOnly(PJ_CONTEXT* ctx) {
  pj_ctx_set_fileapi(ctx, &regular_files);
  return true;
}

#endif

}  // namespace pjclassic
