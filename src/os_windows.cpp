// The operating system at hand on Windows. Paths arrive in UTF-8 and reach
// the system as UTF-16, so that any folder name works whatever the code page.
// Device names (NUL, CON, COM1, and con.ini in any folder) and the \\.\ and
// \\?\ namespaces are refused before anything is opened; what CreateFileW then
// opens must be a file on disk, not a folder, a pipe or a character device.
// Files are binary unless the mode asks for text, and seek past 2 GiB.
#include "os.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>
#include <new>
#include <cwctype>
#include <string>

namespace os {

const bool kLibraryTextIsUtf8 = true;
const char* const kPathSeparators = "/\\";
const char kFolderSeparator = ';';
const char* const kNowhere = "//./NUL/";  // the null device: nothing below it

// An empty value removes the variable.
void setVariable(const char* name, const char* value) { _putenv_s(name, value != nullptr ? value : ""); }

char** environment() {
  static char* none[] = {nullptr};
  return _environ != nullptr ? _environ : none;
}

// Windows has no fork.
unsigned forkGeneration() { return 0; }

namespace {

// path in UTF-16; empty when it is not valid UTF-8.
std::wstring wide(const char* path) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (n <= 1) return std::wstring();
  std::wstring text(n, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &text[0], n);
  text.resize(n - 1);
  return text;
}

// text in UTF-8.
std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n - 1);
  return out;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether name, the last part of a path, is one of the names Windows maps to
// a device in every folder, whatever follows a dot and with blanks before it.
bool isDeviceName(std::wstring name) {
  name = name.substr(0, name.find(L'.'));
  name = name.substr(0, name.find(L':'));
  while (!name.empty() && name.back() == L' ') name.pop_back();
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towupper(c));
  static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$",
                                            L"CONOUT$", L"CLOCK$"};
  for (const wchar_t* device : kDevices) {
    if (name == device) return true;
  }
  // COM0 to COM9 and LPT0 to LPT9, the superscript digits 1 to 3 included.
  if (name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0)) {
    const wchar_t digit = name[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
           digit == L'\u00b3';
  }
  return false;
}

// Whether path names a device or lies in the device namespace (\\.\, \\?\,
// or the same with forward slashes), where no check of the name holds.
bool isDevicePath(const std::wstring& path) {
  if (path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]) &&
      (path[2] == L'.' || path[2] == L'?')) {
    return path.size() == 3 || isSeparator(path[3]);
  }
  std::wstring::size_type start = path.find_last_of(L"\\/");
  start = start == std::wstring::npos ? 0 : start + 1;
  if (start == 0 && path.size() >= 2 && path[1] == L':') start = 2;  // C:nul
  return isDeviceName(path.substr(start));
}

// The path in UTF-16 when it may be used; empty otherwise.
std::wstring usablePath(const char* path) {
  std::wstring text = wide(path);
  if (text.empty() || isDevicePath(text)) return std::wstring();
  return text;
}

// The full name of the module (DLL or program) this code is part of.
std::wstring moduleFileName() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&moduleFileName), &module)) {
    return std::wstring();
  }
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, &name[0], static_cast<DWORD>(name.size()));
    if (n == 0) return std::wstring();
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

// name without its last part; empty when it has none.
std::wstring parent(const std::wstring& name) {
  const std::wstring::size_type end = name.find_last_of(L"\\/");
  return end == std::wstring::npos ? std::wstring() : name.substr(0, end);
}

}  // namespace

FILE* openRegularFile(const char* path, const char* mode) {
  const std::wstring name = usablePath(path);
  if (name.empty()) return nullptr;
  const bool update = std::strchr(mode, '+') != nullptr;
  DWORD access = GENERIC_READ;
  int flags = _O_RDONLY;
  if (mode[0] != 'r') {
    access = GENERIC_WRITE;
    flags = _O_WRONLY;
  }
  if (update) {
    access = GENERIC_READ | GENERIC_WRITE;
    flags = _O_RDWR;
  }
  if (mode[0] == 'a') flags |= _O_APPEND;
  flags |= std::strchr(mode, 't') != nullptr ? _O_TEXT : _O_BINARY;
  const DWORD disposition =
      mode[0] == 'w' ? CREATE_ALWAYS : mode[0] == 'a' ? OPEN_ALWAYS : OPEN_EXISTING;

  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened at all.
  HANDLE handle = CreateFileW(name.c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return nullptr;
  }
  // From here the descriptor owns the handle, and then the stream the descriptor.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

bool isPath(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.compare(0, 2, "./") == 0 || name.compare(0, 3, "../") == 0 ||
      name.compare(0, 2, ".\\") == 0 || name.compare(0, 3, "..\\") == 0 ||
      name.compare(0, 2, "~/") == 0) {
    return true;
  }
  return name.size() > 2 && name[1] == ':' && (name[2] == '/' || name[2] == '\\');
}

std::string absolutePath(const std::string& path) {
  const bool absolute = path.size() > 2 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
  if (path.empty() || absolute || path[0] == '/' || path[0] == '\\') return path;
  const std::wstring name = wide(path.c_str());
  if (name.empty()) return path;
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD got = GetFullPathNameW(name.c_str(), size, &full[0], nullptr);
  if (got == 0 || got >= size) return path;
  full.resize(got);
  return utf8(full);
}

// The package's proj folder, found beside the libs folder that holds this
// library (libs/x64/Cartex.dll or libs/Cartex.dll), when it holds proj.db.
std::string bundledDataFolder() {
  // libs/x64/Cartex.dll, or libs/Cartex.dll: the package is two or three up.
  std::wstring folder = parent(parent(moduleFileName()));
  for (int up = 0; up < 2 && !folder.empty(); ++up, folder = parent(folder)) {
    const std::wstring data = folder + L"\\proj";
    const DWORD attributes = GetFileAttributesW((data + L"\\proj.db").c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return utf8(data);
    }
  }
  return std::string();
}


bool exists(const char* path) {
  const std::wstring name = usablePath(path);
  return !name.empty() && GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// A FILETIME's 100 ns units as nanoseconds.
long long nanoseconds(long long units) { return units * 100; }

// Whether a later change is sure to move the times: the system clock, which
// stamps files (in ticks of up to 16 ms), has passed the last change by a
// tick; a file system that keeps no change time (FAT, whose write times are
// of 2 s) by 2 s.
bool settledSince(long long changed_ns, bool coarse) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const long long now_ns = nanoseconds(static_cast<long long>(
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
  return now_ns > changed_ns + (coarse ? 2000000000LL : 32000000LL);
}

// The state of the regular file open at handle. Windows keeps no inode: the
// file's index stands for it.
FileState stateOf(HANDLE handle) {
  FileState state;
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    state.kind = FileState::kOther;
    return state;
  }
  state.kind = FileState::kRegular;
  state.device = info.dwVolumeSerialNumber;
  state.inode = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  state.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  state.modified_ns = nanoseconds(basic.LastWriteTime.QuadPart);
  state.changed_ns = nanoseconds(basic.ChangeTime.QuadPart);
  const bool coarse = basic.ChangeTime.QuadPart == 0;
  state.settled = settledSince(coarse ? state.modified_ns : state.changed_ns, coarse);
  return state;
}

}  // namespace

// Read only for regular files, which are opened to read it.
FileState fileState(const char* path) {
  FileState state;
  const std::wstring name = usablePath(path);
  if (name.empty()) return state;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return state;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    state.kind = FileState::kFolder;
    return state;
  }
  HANDLE handle = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    state.kind = FileState::kOther;
    return state;
  }
  state = stateOf(handle);
  CloseHandle(handle);
  return state;
}

size_t LibraryFile::read(void* buffer, size_t size) { return std::fread(buffer, 1, size, file_); }

size_t LibraryFile::write(const void* buffer, size_t size) { return std::fwrite(buffer, 1, size, file_); }

bool LibraryFile::seek(long long offset, int whence) { return _fseeki64(file_, offset, whence) == 0; }

long long LibraryFile::tell() { return _ftelli64(file_); }

FileState LibraryFile::state() const {
  const intptr_t handle = _get_osfhandle(_fileno(file_));
  return handle == -1 ? FileState() : stateOf(reinterpret_cast<HANDLE>(handle));
}

// Windows's std::fopen opens no folder, and no device by a name in a folder.
bool isSpecial(const char*) { return false; }

bool makeFolder(const char* path) {
  const std::wstring name = usablePath(path);
  return !name.empty() && CreateDirectoryW(name.c_str(), nullptr);
}

bool removeFile(const char* path) {
  const std::wstring name = usablePath(path);
  return !name.empty() && DeleteFileW(name.c_str());
}

bool renameFile(const char* from, const char* to) {
  const std::wstring source = usablePath(from);
  const std::wstring target = usablePath(to);
  return !source.empty() && !target.empty() &&
         MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// No watch here: the paths are looked at each time.
struct PathWatch::Watches {};
PathWatch::PathWatch() : watches_(nullptr) {}
PathWatch::~PathWatch() {}
bool PathWatch::add(const char*) noexcept { return false; }
PathWatch::News PathWatch::news() noexcept { return kNothing; }
void PathWatch::clear() noexcept {}

}  // namespace os
