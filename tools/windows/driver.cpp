// Drives the bridge (src/pj_*.cpp) without R, natively and under wine, for
// make windows (tools/windows.sh).
//   driver write FOLDER      natively: writes the grids the others read
//   driver transform FOLDER  one line per case: its name and the two answers
//   driver files FOLDER      Windows only: "ok NAME" or "FAIL NAME" per check
//   driver data              1 when +init=epsg:4326 can be set up, else 0
// FOLDER is where the grids are, with "/" or "\" as its separator.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pj_classic.h"

#ifdef _WIN32
#include <windows.h>

#include "os.h"
#endif

namespace {

const char* const kWgs84 = "+proj=longlat +datum=WGS84";
const double kDegToRad = 0.017453292519943295;

// Rows and columns of the grid past 2 GiB: 16400 x 16400 cells of two floats.
const int kBigCells = 16400;

struct Point {
  double x, y;
};

// A pjtransform3 of one point: degrees on geographic sides; HUGE_VAL in both
// coordinates when the library cannot transform it, NAN when a definition
// cannot be set up.
Point transform(const std::string& src, const std::string& dst, Point p) {
  pjclassic::projPJ from = pjclassic::pj_init_plus(src.c_str());
  pjclassic::projPJ to = pjclassic::pj_init_plus(dst.c_str());
  if (from == nullptr || to == nullptr) {
    pjclassic::pj_free(from);
    pjclassic::pj_free(to);
    return Point{NAN, NAN};
  }
  pjclassic::pj_transform(from, to, 1, &p.x, &p.y);
  pjclassic::pj_free(from);
  pjclassic::pj_free(to);
  return p;
}

bool usable(const std::string& definition) {
  pjclassic::projPJ pj = pjclassic::pj_init_plus(definition.c_str());
  pjclassic::pj_free(pj);
  return pj != nullptr;
}

#ifndef _WIN32
void putDouble(std::FILE* file, double value) { std::fwrite(&value, 8, 1, file); }
void putInt(std::FILE* file, int value) { std::fwrite(&value, 4, 1, file); }

// A CTable2 header: cells from 10 W, 30 N, spaced 30 / (cells - 1) degrees.
void putCtable2Header(std::FILE* file, int cells) {
  char magic[16 + 80] = "CTABLE V2.0";
  std::fwrite(magic, 1, sizeof magic, file);
  const double spacing = 30.0 / (cells - 1) * kDegToRad;
  putDouble(file, -10 * kDegToRad);
  putDouble(file, 30 * kDegToRad);
  putDouble(file, spacing);
  putDouble(file, spacing);
  putInt(file, cells);
  putInt(file, cells);
  const char unused[24] = {0};
  std::fwrite(unused, 1, sizeof unused, file);
}

// Shifts of about 2e-6 radians whose bytes are CR, LF and ^Z, which a file
// read in text mode turns into other bytes or takes for its end.
void putTextBreakingShifts(std::FILE* file, int count) {
  const unsigned char bytes[8] = {0x0d, 0x0a, 0x1a, 0x36, 0x1a, 0x0d, 0x0a, 0x36};
  for (int i = 0; i < count; ++i) std::fwrite(bytes, 1, sizeof bytes, file);
}

bool writeGrids(const std::string& folder) {
  std::FILE* small = std::fopen((folder + "/binary.ct2").c_str(), "wb");
  if (small == nullptr) return false;
  putCtable2Header(small, 4);
  putTextBreakingShifts(small, 16);
  const bool small_ok = std::fclose(small) == 0;

  // Zeros (a hole in a sparse file) but for the two northernmost rows, which
  // lie past 2 GiB. A disk that cannot hold it leaves no file.
  const std::string big_path = folder + "/big.ct2";
  std::FILE* big = std::fopen(big_path.c_str(), "wb");
  if (big == nullptr) return false;
  putCtable2Header(big, kBigCells);
  const long long last_rows = 160 + 8LL * kBigCells * (kBigCells - 2);
  bool big_ok = fseeko(big, static_cast<off_t>(last_rows), SEEK_SET) == 0;
  putTextBreakingShifts(big, 2 * kBigCells);
  big_ok = std::fclose(big) == 0 && big_ok;
  if (!big_ok) std::remove(big_path.c_str());
  return small_ok;
}

#endif

std::string grid(const std::string& path) { return "+proj=longlat +ellps=GRS80 +nadgrids=" + path; }

struct Case {
  std::string name, src, dst;
  Point point;
};

std::vector<Case> cases(const std::string& folder) {
  const std::string utm32 = "+proj=utm +zone=32 +datum=WGS84";
  return {
      {"utm32", kWgs84, utm32, {9, 45}},
      {"utm32-inverse", utm32, kWgs84, {500000, 5000000}},
      {"merc", kWgs84, "+proj=merc +datum=WGS84", {-75.5, 40.25}},
      {"lcc-us-ft", kWgs84,
       "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +datum=NAD83 +units=us-ft", {-100, 40}},
      {"towgs84", "+proj=longlat +ellps=intl +towgs84=-87,-98,-121", kWgs84, {2.35, 48.85}},
      {"epsg", "+init=epsg:4326", "+init=epsg:32632", {9, 45}},
      {"outside", kWgs84, "+proj=utm +zone=32 +datum=WGS84", {9, 100}},
      {"grid-binary", grid(folder + "/binary.ct2"), kWgs84, {5, 45}},
      {"grid-null", grid("@null"), kWgs84, {5, 45}},
      {"grid-missing", grid("cartexnonesuch.ct2"), kWgs84, {5, 45}},
      {"grid-missing-optional", grid("@cartexnonesuch.ct2"), kWgs84, {5, 45}},
      {"grid-past-2GiB", grid(folder + "/big.ct2"), kWgs84, {5, 59.9995}},
      {"grid-utf8-folder", grid(folder + "/caf\xc3\xa9/binary.ct2"), kWgs84, {5, 45}},
      {"init-utf8-folder", "+init=" + folder + "/caf\xc3\xa9/cartexinit:home", kWgs84, {5, 45}},
  };
}

// The same text for the same value from every C library.
void printValue(double value) {
  if (std::isnan(value)) {
    std::printf(" NaN");
  } else if (std::isinf(value)) {
    std::printf(value > 0 ? " Inf" : " -Inf");
  } else {
    std::printf(" %.17g", value);
  }
}

void printTransforms(const std::string& folder) {
  for (const Case& c : cases(folder)) {
    const Point p = transform(c.src, c.dst, c.point);
    std::printf("%s", c.name.c_str());
    printValue(p.x);
    printValue(p.y);
    std::printf("\n");
  }
}

#ifdef _WIN32

int failures = 0;

void check(bool ok, const std::string& name) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", name.c_str());
  if (!ok) ++failures;
}

// A device, pipe or folder as +init= and as +nadgrids=: FALSE or Inf, at once.
void checkRefused(const std::string& name, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const bool init_refused = !usable("+init=" + path + ":1");
  const Point p = transform(grid(path), kWgs84, Point{5, 45});
  const bool grid_refused = std::isnan(p.x) || (p.x == HUGE_VAL && p.y == HUGE_VAL);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  check(init_refused, name + " refused as +init=");
  check(grid_refused, name + " refused as +nadgrids=");
  check(seconds < 10, name + " answered within 10 seconds");
}

std::string slurp(const std::string& path) {
  std::FILE* file = os::openRegularFile(path.c_str(), "rb");
  if (file == nullptr) return "(none)";
  char buffer[64];
  const size_t n = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  return std::string(buffer, n);
}

void checkFiles(const std::string& folder) {
  // The pipe is live: a server waits on it for the whole table.
  const std::string pipe = "\\\\.\\pipe\\cartex-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                   PIPE_TYPE_BYTE, 4, 512, 512, 0, nullptr);
  check(server != INVALID_HANDLE_VALUE, "a named pipe made for the table");
  const std::string table[][2] = {{"NUL", "NUL"},
                                  {"CON", "CON"},
                                  {"COM1", "COM1"},
                                  {"CONIN$", "CONIN$"},
                                  {"C:\\x\\con.ini", "C:\\x\\con.ini"},
                                  {"nul.txt in a folder", folder + "/nul.txt"},
                                  {"\\\\.\\NUL", "\\\\.\\NUL"},
                                  {"a live named pipe", pipe},
                                  {"the pipe with slashes", "//./pipe/cartex-" +
                                                                std::to_string(GetCurrentProcessId())},
                                  {"a folder", folder + "/folder"},
                                  {"a folder, \\\\?\\ form", "\\\\?\\" + folder + "\\folder"}};
  for (const auto& row : table) checkRefused(row[0], row[1]);
  if (server != INVALID_HANDLE_VALUE) {
    // Still waiting for its first client: refused before anything was opened.
    OVERLAPPED wait = {};
    wait.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const bool pending = !ConnectNamedPipe(server, &wait) && GetLastError() == ERROR_IO_PENDING;
    check(pending, "the pipe was never opened");
    CancelIo(server);
    CloseHandle(wait.hEvent);
    CloseHandle(server);
  }

  // The file primitives the library's cache uses, on a UTF-8 name.
  const std::string a = folder + "/caf\xc3\xa9/a.txt";
  const std::string b = folder + "/caf\xc3\xa9/b.txt";
  for (const std::string* path : {&a, &b}) {
    std::FILE* file = os::openRegularFile(path->c_str(), "w+b");
    check(file != nullptr, "a file made under a UTF-8 name");
    if (file != nullptr) {
      std::fputs(path == &a ? "first\r\n\x1a" : "second", file);
      std::fclose(file);
    }
  }
  check(slurp(a) == "first\r\n\x1a", "CR, LF and ^Z read back as written");
  check(os::renameFile(a.c_str(), b.c_str()) && slurp(b) == "first\r\n\x1a",
        "rename replaces the file there");
  check(os::exists(b.c_str()) && os::exists((folder + "/folder").c_str()) &&
            !os::exists("NUL") && !os::exists(a.c_str()),
        "exists: files and folders, no devices");
  check(os::removeFile(b.c_str()) && !os::exists(b.c_str()), "remove");

  // A file's state: a rewrite of the same size, its write time put back,
  // still shows in its change time; an open file's state is its path's.
  const std::string c = folder + "/state.txt";
  std::FILE* written = os::openRegularFile(c.c_str(), "wb");
  if (written != nullptr) {
    std::fputs("one", written);
    std::fclose(written);
  }
  const os::FileState before = os::fileState(c.c_str());
  HANDLE handle = CreateFileA(c.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME written_at = {};
  GetFileTime(handle, nullptr, nullptr, &written_at);
  DWORD put = 0;
  WriteFile(handle, "two", 3, &put, nullptr);
  SetFileTime(handle, nullptr, nullptr, &written_at);
  CloseHandle(handle);
  const os::FileState after = os::fileState(c.c_str());
  check(before.kind == os::FileState::kRegular && before.changed_ns != 0 &&
            after.modified_ns == before.modified_ns && after != before,
        "a rewrite with its write time put back shows in the change time");
  os::LibraryFile* open = os::LibraryFile::open(c.c_str(), "rb");
  check(open != nullptr && open->state() == after, "an open file's state is its path's");
  delete open;
  const std::string absolute = os::absolutePath("state.txt");
  check(absolute.size() >= 12 && absolute[1] == ':' &&
            absolute.compare(absolute.size() - 10, 10, "\\state.txt") == 0,
        "a relative path made absolute from the working folder: " + absolute);

  os::LibraryFile* big = os::LibraryFile::open((folder + "/big.ct2").c_str(), "rb");
  if (big == nullptr) {
    std::printf("skip the file past 2 GiB (none was written)\n");
  } else {
    const long long end = 160 + 8LL * kBigCells * kBigCells;
    check(big->seek(0, SEEK_END) && big->tell() == end && big->seek(end - 8, SEEK_SET) &&
              big->tell() == end - 8,
          "seek and tell past 2 GiB");
    delete big;
  }
}

#endif

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const std::string folder = argc > 2 ? argv[2] : ".";
  int status = 0;
  if (command == "transform") {
    printTransforms(folder);
  } else if (command == "data") {
    std::printf("%d\n", usable("+init=epsg:4326") ? 1 : 0);
#ifndef _WIN32
  } else if (command == "write") {
    status = writeGrids(folder) ? 0 : 1;
#else
  } else if (command == "files") {
    checkFiles(folder);
    status = failures == 0 ? 0 : 1;
#endif
  } else {
    std::fprintf(stderr, "usage: driver write|transform|files FOLDER, or driver data\n");
    status = 2;
  }
  pjclassic::pj_release_context();
  return status;
}
