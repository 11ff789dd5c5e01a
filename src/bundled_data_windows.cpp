// Finds the package's copy of the library's support files on Windows.
#ifdef _WIN32

#include "bundled_data.h"

#include <windows.h>

#include <string>

namespace pjclassic {

namespace {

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

std::string utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(n - 1);
  return out;
}

}  // namespace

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

}  // namespace pjclassic

#endif
