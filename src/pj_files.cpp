// The library's files (+init= files, grids, proj.ini) read through stdio, as
// the library itself reads them, but opened only when they are regular files
// (src/os.h). PROJ 7 and later take a file interface per context;
// PROJ 6 takes the older one of proj_api.h.
#include "pj_files.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os.h"
#include "pj_freshness.h"
#include "proj_quirks.h"

#if CARTEX_PROJ_CLASSIC_FILES
#define ACCEPT_USE_OF_DEPRECATED_PROJ_API_H
#include <proj_api.h>
#endif

namespace pjclassic {

namespace {

#if CARTEX_PROJ_CLASSIC_FILES
// What a file held when PROJ 6 opened it: its size and a digest of its bytes
// (false readable when it could not be read through).
struct Contents {
  bool readable = false;
  unsigned long long size = 0;
  unsigned long long digest = 0;
  bool operator==(const Contents& other) const {
    return readable && other.readable && size == other.size && digest == other.digest;
  }
};

// The files PROJ 6 opened under one last part: each path, and what it held
// then; at most kMaxFiles, past which too_many is set.
struct FilesUnderName {
  static constexpr size_t kMaxFiles = 4;
  std::vector<std::pair<std::string, Contents>> files;
  bool too_many = false;
};
#endif

// What the callbacks share: where a FilesNoted wants the files noted. One for
// the process, as the bridge works in one context at a time; PROJ 7 and later
// hand it to each callback, PROJ 6's callbacks take no such argument. Every
// callback is noexcept: nothing may be thrown into the library's C code.
struct FileAccess {
  OpenedFiles* noted = nullptr;
#if !CARTEX_PROJ_CLASSIC_FILES
  // The last part of each path the library opened, for the whole process;
  // names_lost when one could not be kept, and any name may then be one.
  std::set<std::string> opened_names;
  bool names_lost = false;
#endif
#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
  unsigned long long closed = 0;
#endif
#if CARTEX_PROJ_CLASSIC_FILES
  // The files PROJ 6 has open (closeFilesLeftOpen).
  std::set<os::LibraryFile*> open_files;
  // For each last part of a path PROJ 6 opened, the files it opened so
  // (which also tell the names opened); found_lost when one could not be
  // kept, and any name may then be one.
  std::map<std::string, FilesUnderName> found;
  bool found_lost = false;
#endif
};
FileAccess file_access;

// The part of path after its last separator.
std::string lastPart(const std::string& path) {
  const size_t last = path.find_last_of(os::kPathSeparators);
  return last == std::string::npos ? path : path.substr(last + 1);
}

// Whether path's last parts are name: the name itself, or after a separator.
bool endsInName(const std::string& path, const std::string& name) {
  if (name.empty() || path.size() < name.size()) return false;
  const size_t start = path.size() - name.size();
  return path.compare(start, name.size(), name) == 0 &&
         (start == 0 || std::strchr(os::kPathSeparators, path[start - 1]) != nullptr);
}

// Notes a file the library asked for; false when even that fails (out of
// memory), and the file must then count as not opened.
bool note(OpenedFiles* noted, const char* path, const os::LibraryFile* file) noexcept {
  if (noted == nullptr) return true;
  try {
    if (file != nullptr) {
      if (noted->first.empty()) noted->first = path;
      if (noted->named.empty() && endsInName(path, noted->name)) noted->named = path;
    }
  } catch (...) {
    return false;
  }
  if (file == nullptr && os::isSpecial(path)) noted->refused_special = true;
  return true;
}

// Notes that the library looked at path, and the file it opened there.
void lookedAt(const char* path, const os::LibraryFile* file) noexcept {
  if (file == nullptr) {
    noteLookedAt(path);
    return;
  }
  const os::FileState opened = file->state();
  noteLookedAt(path, &opened);
}

#if !CARTEX_PROJ_CLASSIC_FILES

// Keeps the last part of a path the library opened.
void openedName(FileAccess* access, const char* path) noexcept {
  try {
    access->opened_names.insert(lastPart(path));
  } catch (...) {
    access->names_lost = true;
  }
}

os::LibraryFile* asFile(PROJ_FILE_HANDLE* handle) {
  return reinterpret_cast<os::LibraryFile*>(handle);
}

PROJ_FILE_HANDLE* openFile(PJ_CONTEXT*, const char* path, PROJ_OPEN_ACCESS access,
                           void* access_data) noexcept {
  const char* mode = "rb";
  if (access == PROJ_OPEN_ACCESS_READ_UPDATE) mode = "r+b";
  if (access == PROJ_OPEN_ACCESS_CREATE) mode = "w+b";
  os::LibraryFile* file = os::LibraryFile::open(path, mode);
  FileAccess* const files = static_cast<FileAccess*>(access_data);
  if (access == PROJ_OPEN_ACCESS_READ_ONLY) lookedAt(path, file);
  if (file != nullptr) openedName(files, path);
  if (!note(files->noted, path, file)) {
    delete file;
    return nullptr;
  }
  return reinterpret_cast<PROJ_FILE_HANDLE*>(file);
}

size_t readFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void* buffer, size_t size,
                void*) noexcept {
  return asFile(handle)->read(buffer, size);
}

size_t writeFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, const void* buffer, size_t size,
                 void*) noexcept {
  return asFile(handle)->write(buffer, size);
}

int seekFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, long long offset, int whence,
             void*) noexcept {
  return asFile(handle)->seek(offset, whence);
}

unsigned long long tellFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void*) noexcept {
  return static_cast<unsigned long long>(asFile(handle)->tell());
}

void closeFile(PJ_CONTEXT*, PROJ_FILE_HANDLE* handle, void* access_data) noexcept {
#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
  ++static_cast<FileAccess*>(access_data)->closed;
#else
  (void)access_data;
#endif
  delete asFile(handle);
}

// Folders count: the library asks whether its own folders exist.
int fileExists(PJ_CONTEXT*, const char* path, void*) noexcept {
  noteLookedAt(path);
  return os::exists(path);
}

int makeFolder(PJ_CONTEXT*, const char* path, void*) noexcept { return os::makeFolder(path); }

int removeFile(PJ_CONTEXT*, const char* path, void*) noexcept { return os::removeFile(path); }

int renameFile(PJ_CONTEXT*, const char* from, const char* to, void*) noexcept {
  return os::renameFile(from, to);
}

const PROJ_FILE_API kRegularFiles = {1,         openFile,   readFile,   writeFile,
                                     seekFile,  tellFile,   closeFile,  fileExists,
                                     makeFolder, removeFile, renameFile};

}  // namespace

bool openRegularFilesOnly(PJ_CONTEXT* ctx) {
  return proj_context_set_fileapi(ctx, &kRegularFiles, &file_access);
}

#else

os::LibraryFile* asFile(PAFile handle) { return reinterpret_cast<os::LibraryFile*>(handle); }

// The 4 or 8 bytes at data as PROJ 6's NTv2 reader takes them: in the
// file's byte order, swapped when it is not the machine's.
template <typename T>
T ntv2Value(const unsigned char* data, bool swap) {
  unsigned char bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = data[swap ? sizeof(T) - 1 - i : i];
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// A count of nodes as PROJ 6 computes it (a double cast to a 32-bit int,
// plus one); x86 makes INT32_MIN of what does not fit, as here.
std::int32_t ntv2Nodes(double span, double step) {
  const double nodes = std::fabs(span) / step + 0.5;
  const bool fits = nodes > -2147483649.0 && nodes < 2147483648.0;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(
      fits ? static_cast<std::int32_t>(nodes) : INT32_MIN) + 1u);
}

// Whether file is an NTv2 grid whose first subgrid PROJ 6's reader accepts
// and then links to itself, as it does with one that names a parent: it then
// loops forever, in a fresh process too. The checks are its own (the
// subgrid's header read whole, its name, its count of nodes). Leaves the file
// at its start.
bool loopsProj6GridReader(os::LibraryFile* file) noexcept {
  unsigned char head[352];  // the overview's 11 records, and the first subgrid's
  const bool read = file->read(head, sizeof head) == sizeof head;
  file->seek(0, SEEK_SET);
  if (!read || std::memcmp(head, "NUM_OREC", 8) != 0 || std::memcmp(head + 48, "GS_TYPE", 7) != 0) {
    return false;
  }
  const std::uint16_t one = 1;
  const bool little_endian = *reinterpret_cast<const unsigned char*>(&one) == 1;
  const bool swap = (head[8] == 11) != little_endian;
  const unsigned char* const sub = head + 176;
  if (ntv2Value<std::int32_t>(head + 40, swap) < 1 || std::memcmp(sub, "SUB_NAME", 8) != 0) return false;
  // Records 4 to 9 of the subgrid: S_LAT, N_LAT, E_LONG, W_LONG, LAT_INC and
  // LONG_INC; 10 is GS_COUNT.
  const auto real = [sub, swap](int record) { return ntv2Value<double>(sub + 16 * record + 8, swap); };
  const std::int32_t columns = ntv2Nodes(-real(6) + real(7), real(9));
  const std::int32_t rows = ntv2Nodes(real(5) - real(4), real(8));
  const std::int32_t cells = static_cast<std::int32_t>(static_cast<std::uint32_t>(columns) *
                                                       static_cast<std::uint32_t>(rows));
  return ntv2Value<std::int32_t>(sub + 16 * 10 + 8, swap) == cells && std::memcmp(sub + 24, "NONE", 4) != 0;
}

// What the regular file at path holds now: FNV-1a over its bytes. PROJ 6
// reads every byte of a grid it applies, so this costs one read more, once
// for each path it opens.
Contents contentsOf(const char* path) {
  Contents contents;
  std::unique_ptr<FILE, int (*)(FILE*)> file(os::openRegularFile(path, "rb"), std::fclose);
  if (!file) return contents;
  std::vector<unsigned char> block(1 << 16);
  unsigned long long digest = 14695981039346656037ULL;
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), file.get());
    for (size_t i = 0; i < got; ++i) digest = (digest ^ block[i]) * 1099511628211ULL;
    contents.size += got;
    if (got < block.size()) break;
  }
  contents.readable = std::ferror(file.get()) == 0;
  contents.digest = digest;
  return contents;
}

// Keeps a file the library opened at path among those of its last part.
void foundFile(FileAccess* access, const char* path) noexcept {
  try {
    FilesUnderName& found = access->found[lastPart(path)];
    for (const auto& file : found.files) {
      if (file.first == path) return;
    }
    if (found.files.size() == FilesUnderName::kMaxFiles) {
      found.too_many = true;
      return;
    }
    found.files.emplace_back(path, contentsOf(path));
  } catch (...) {
    access->found_lost = true;
  }
}

// access is a stdio mode; the library only ever reads ("rb", "rt"). Files are
// read as bytes, as on POSIX systems: in Windows' text mode the library's
// reader of +init= files would seek to offsets that the dropped "\r" of
// every line end put out of place. A grid PROJ 6 would never finish reading
// is one it cannot open.
PAFile openFile(projCtx, const char* path, const char*) noexcept {
  os::LibraryFile* file = os::LibraryFile::open(path, "rb");
  if (file != nullptr && loopsProj6GridReader(file)) {
    delete file;
    file = nullptr;
  }
  lookedAt(path, file);
  if (file != nullptr) foundFile(&file_access, path);
  if (!note(file_access.noted, path, file)) {
    delete file;
    return nullptr;
  }
  if (file != nullptr) {
    try {
      file_access.open_files.insert(file);
    } catch (...) {
      delete file;  // one that could not be counted could not be closed
      return nullptr;
    }
  }
  return reinterpret_cast<PAFile>(file);
}

size_t readFile(void* buffer, size_t size, size_t count, PAFile handle) noexcept {
  return size == 0 ? 0 : asFile(handle)->read(buffer, size * count) / size;
}

int seekFile(PAFile handle, long offset, int whence) noexcept {
  return asFile(handle)->seek(offset, whence) ? 0 : -1;
}

long tellFile(PAFile handle) noexcept { return static_cast<long>(asFile(handle)->tell()); }

void closeFile(PAFile handle) noexcept {
  file_access.open_files.erase(asFile(handle));
  delete asFile(handle);
}

// The library keeps the pointer, so the table lives as long as the process.
projFileAPI regular_files = {openFile, readFile, seekFile, tellFile, closeFile};

}  // namespace

bool openRegularFilesOnly(PJ_CONTEXT* ctx) {
  pj_ctx_set_fileapi(ctx, &regular_files);
  return true;
}

bool closeFilesLeftOpen() {
  const bool any = !file_access.open_files.empty();
  for (os::LibraryFile* file : file_access.open_files) delete file;
  file_access.open_files.clear();
  return any;
}

bool foundOnlyAs(const std::string& name, const std::string& path) {
  if (file_access.found_lost) return false;
  const auto found = file_access.found.find(name);
  if (found == file_access.found.end() || found->second.too_many) return false;
  const Contents now = contentsOf(path.c_str());
  for (const auto& file : found->second.files) {
    if (!(file.second == now)) return false;
    // PROJ 6 reads a grid's shifts from the file only when it first applies it.
    if (file.first != path && !(contentsOf(file.first.c_str()) == file.second)) return false;
  }
  return true;
}

#endif

#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
unsigned long long filesClosed() { return file_access.closed; }
#endif

bool openedBefore(const std::string& name) {
#if !CARTEX_PROJ_CLASSIC_FILES
  return file_access.names_lost || file_access.opened_names.count(lastPart(name)) != 0;
#else
  return file_access.found_lost || file_access.found.count(lastPart(name)) != 0;
#endif
}

FilesNoted::FilesNoted(OpenedFiles* opened) { file_access.noted = opened; }

FilesNoted::~FilesNoted() { file_access.noted = nullptr; }

}  // namespace pjclassic
