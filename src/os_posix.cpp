// The operating system at hand on Linux, macOS and other POSIX systems.
#include "os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#if defined(__linux__)
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/vfs.h>

#include <algorithm>
#include <utility>
#include <vector>
#endif
#if defined(__APPLE__)
#include <crt_externs.h>
#else
extern char** environ;
#endif

#include <cstring>
#include <new>
#include <string>

namespace os {

const bool kLibraryTextIsUtf8 = false;
const char* const kPathSeparators = "/";
const char kFolderSeparator = ':';
const char* const kNowhere = "/dev/null/";  // not a folder: ENOTDIR below it

// A shared library on macOS reaches environ only through this call.
void setVariable(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

char** environment() {
  static char* none[] = {nullptr};
#if defined(__APPLE__)
  char** entries = *_NSGetEnviron();
#else
  char** entries = environ;
#endif
  return entries != nullptr ? entries : none;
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

std::string absolutePath(const std::string& path) {
  char folder[4096];
  if (path.empty() || path[0] == '/' || getcwd(folder, sizeof folder) == nullptr) return path;
  return std::string(folder) + "/" + path;
}

// The library's own folders hold its files.
std::string bundledDataFolder() { return std::string(); }

bool exists(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
}

namespace {

long long nanoseconds(const struct timespec& time) {
  return time.tv_sec * 1000000000LL + time.tv_nsec;
}

// Whether a file changed at changed_ns would show a later change in its
// times: the clock the kernel stamps files with (the coarse one on Linux)
// has moved past it. A time of whole seconds may come from a file system
// that keeps no less (2 s on FAT): it has then to be 2 s old.
bool settledSince(long long changed_ns) {
  struct timespec now;
#if defined(CLOCK_REALTIME_COARSE)
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
#else
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
  now.tv_nsec = now.tv_nsec >= 10000000 ? now.tv_nsec - 10000000 : 0;  // a tick's lag
#endif
  const long long grain = changed_ns % 1000000000LL == 0 ? 2000000000LL : 0;
  return nanoseconds(now) > changed_ns + grain;
}

FileState stateOf(const struct stat& info) {
  FileState state;
  if (!S_ISREG(info.st_mode)) {
    state.kind = S_ISDIR(info.st_mode) ? FileState::kFolder : FileState::kOther;
    return state;
  }
  state.kind = FileState::kRegular;
  state.device = static_cast<unsigned long long>(info.st_dev);
  state.inode = static_cast<unsigned long long>(info.st_ino);
  state.size = static_cast<unsigned long long>(info.st_size);
#if defined(__APPLE__)
  state.modified_ns = nanoseconds(info.st_mtimespec);
  state.changed_ns = nanoseconds(info.st_ctimespec);
#else
  state.modified_ns = nanoseconds(info.st_mtim);
  state.changed_ns = nanoseconds(info.st_ctim);
#endif
  state.settled = settledSince(state.changed_ns);
  return state;
}

}  // namespace

FileState fileState(const char* path) {
  struct stat info;
  return stat(path, &info) == 0 ? stateOf(info) : FileState();
}

size_t LibraryFile::read(void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fileno(file_), static_cast<char*>(buffer) + done, size - done,
                              static_cast<off_t>(place_ + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  place_ += done;
  return done;
}

size_t LibraryFile::write(const void* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t put = pwrite(fileno(file_), static_cast<const char*>(buffer) + done, size - done,
                               static_cast<off_t>(place_ + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  place_ += done;
  return done;
}

bool LibraryFile::seek(long long offset, int whence) {
  long long base = 0;
  if (whence == SEEK_CUR) base = place_;
  if (whence == SEEK_END) {
    struct stat info;
    if (fstat(fileno(file_), &info) != 0) return false;
    base = static_cast<long long>(info.st_size);
  }
  if (base + offset < 0) return false;
  place_ = base + offset;
  return true;
}

long long LibraryFile::tell() { return place_; }

FileState LibraryFile::state() const {
  struct stat info;
  return fstat(fileno(file_), &info) == 0 ? stateOf(info) : FileState();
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

unsigned fork_generation = 0;
void countFork() { ++fork_generation; }

// The changes to a folder's entries that can change what a path through it
// names (an entry made, removed, moved, or given other rights), and to the
// folder itself; and to a file, its writes and times as well.
const uint32_t kFolderChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF;
const uint32_t kFileChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

// Whether the file system at path tells inotify of every change made to it:
// local ones do (what another machine writes to NFS, or a FUSE server
// changes, it never hears of).
bool reportsEveryChange(const char* path) {
  struct statfs info;
  if (statfs(path, &info) != 0) return false;
  switch (static_cast<uint32_t>(info.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0x794C7630:  // overlayfs (its layers are not to change under it)
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x73717368:  // squashfs (read-only)
    case 0xE0F5E1E2:  // erofs (read-only)
      return true;
    default:
      return false;
  }
}

}  // namespace

unsigned forkGeneration() {
  // Counted in the child of every fork from the first call on; glibc drops
  // the handler when the package is unloaded.
  static const bool counting = pthread_atfork(nullptr, nullptr, countFork) == 0;
  return counting ? fork_generation : ~0u;
}

// One inotify instance and the mount table, open in the process that made
// them, asked together through one epoll instance. Each folder watched keeps
// the names in it that paths go through: an event about another entry says
// nothing of them.
struct PathWatch::Watches {
  int inotify = -1;
  int mounts = -1;
  int either = -1;  // epoll: events on inotify, or the mount table changed
  unsigned generation = 0;
  // Each folder watch with an entry name in it that a path goes through
  // (tens of them: looked through in order).
  std::vector<std::pair<int, std::string>> names;
  // The working folder relative paths were watched from, when one was.
  // Named by the same text it is the same folder: the folders on that path
  // are watched, so the path naming another folder was heard of.
  std::string working_folder;

  Watches() { open(); }
  ~Watches() { close(); }

  void open() {
    generation = forkGeneration();
    inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    either = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event events = {}, mount_change = {};
    events.events = EPOLLIN;
    mount_change.events = EPOLLPRI;
    if (inotify < 0 || mounts < 0 || either < 0 ||
        epoll_ctl(either, EPOLL_CTL_ADD, inotify, &events) != 0 ||
        epoll_ctl(either, EPOLL_CTL_ADD, mounts, &mount_change) != 0) {
      close();
    }
  }

  // In a fork's child this drops only the child's copies; the parent keeps
  // its descriptors and every event on them.
  void close() {
    for (int* fd : {&inotify, &mounts, &either}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    names.clear();
    working_folder.clear();
  }

  bool usable() const { return either >= 0; }

  // The working folder's name; empty when it has none (deleted).
  static std::string workingFolder() {
    char folder[4096];
    return getcwd(folder, sizeof folder) != nullptr ? std::string(folder) : std::string();
  }

  // path as the system finds it from the working folder, which is kept; empty
  // when that is not the folder kept or cannot be named.
  std::string fromWorkingFolder(const char* path) {
    const std::string folder = workingFolder();
    if (folder.empty() || folder[0] != '/') return std::string();
    if (working_folder.empty()) working_folder = folder;
    return folder == working_folder ? folder + "/" + path : std::string();
  }

  // Watches folder's entry name; false when its file system cannot be relied on.
  bool watchEntry(const std::string& folder, const std::string& name) {
    if (!reportsEveryChange(folder.c_str())) return false;
    const int wd = inotify_add_watch(inotify, folder.c_str(),
                                     kFolderChanges | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD);
    if (wd < 0) return false;
    const std::pair<int, std::string> entry(wd, name);
    if (std::find(names.begin(), names.end(), entry) == names.end()) names.push_back(entry);
    return true;
  }

  bool watchFile(const std::string& path) {
    return reportsEveryChange(path.c_str()) &&
           inotify_add_watch(inotify, path.c_str(), kFileChanges | IN_DONT_FOLLOW | IN_MASK_ADD) >= 0;
  }

  // Whether an event bears on a path watched: one about a watched file or
  // folder itself (no name), or about an entry a path goes through.
  bool bears(const struct inotify_event& event) const {
    if (event.len == 0 || strnlen(event.name, event.len) == 0) return true;
    bool folder_watched = false;
    for (const auto& entry : names) {
      if (entry.first != event.wd) continue;
      if (entry.second == event.name) return true;
      folder_watched = true;
    }
    return !folder_watched;  // a file's own watch: every event about it counts
  }
};

PathWatch::PathWatch() : watches_(new (std::nothrow) Watches()) {}

PathWatch::~PathWatch() { delete watches_; }

// Complete for a path without links or "..", every folder on which is on a
// file system that reports every change: each folder from the root down is
// watched for the entry the path takes in it, and a regular file at the end
// is watched itself, so its writes through any other link show too. A path
// that stops at a missing entry, or at a file where a folder should be, is
// complete once its last folder is watched: only a change of that entry can
// make it name something. A relative path is watched from the working
// folder (whose own name has no link), and news() tells when that is another
// folder. Mounts and unmounts are heard of through the mount table. Not
// heard of: writes through a shared memory mapping, which inotify never
// reports.
bool PathWatch::add(const char* path) noexcept {
  if (watches_ == nullptr || !watches_->usable()) return false;
  try {
    const std::string absolute = path[0] == '/' ? path : watches_->fromWorkingFolder(path);
    if (absolute.empty()) return false;
    std::string folder = "/";
    for (const char* part = absolute.c_str();;) {
      while (*part == '/') ++part;
      if (*part == '\0') return true;  // a folder, named with a final separator
      const char* end = part + std::strcspn(part, "/");
      const std::string name(part, end);
      part = end;
      if (name == ".") continue;
      if (name == "..") return false;
      if (!watches_->watchEntry(folder, name)) return false;
      const std::string next = (folder == "/" ? folder : folder + "/") + name;
      struct stat info;
      if (lstat(next.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
      if (S_ISLNK(info.st_mode)) return false;
      while (*part == '/') ++part;
      if (*part == '\0') return !S_ISREG(info.st_mode) || watches_->watchFile(next);
      if (!S_ISDIR(info.st_mode)) return true;
      folder = next;
    }
  } catch (...) {
    return false;
  }
}

PathWatch::News PathWatch::news() noexcept {
  if (watches_ == nullptr) return kNothing;
  Watches& w = *watches_;
  if (w.generation != forkGeneration()) {
    w.close();
    w.open();
    return kUnsure;
  }
  if (!w.usable()) return kNothing;  // nothing was watched
  struct epoll_event ready[2];
  const int count = epoll_wait(w.either, ready, 2, 0);
  const bool moved = !w.working_folder.empty() && Watches::workingFolder() != w.working_folder;
  if (count == 0 && !moved) return kNothing;
  News news = moved || count < 0 ? kUnsure : kNothing;
  bool heard = false;
  for (int i = 0; i < count; ++i) {
    if ((ready[i].events & EPOLLPRI) != 0) news = kUnsure;
    if ((ready[i].events & EPOLLIN) != 0) heard = true;
  }
  if (heard) {
    alignas(struct inotify_event) char events[4096];
    for (ssize_t got; (got = read(w.inotify, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(events + at);
        if ((event->mask & IN_Q_OVERFLOW) != 0) {
          if (news == kNothing) news = kUnsure;
        } else if (w.bears(*event)) {
          news = kChange;
        }
        at += sizeof(struct inotify_event) + event->len;
      }
    }
  }
  if (news == kUnsure) {
    w.close();
    w.open();
  }
  return news;
}

void PathWatch::clear() noexcept {
  if (watches_ == nullptr) return;
  watches_->close();
  watches_->open();
}

#else

// macOS and other POSIX systems: no watch, the paths are looked at each time.
// A fork handler may outlive the package there (no system drops it when the
// library is unloaded), so the process id tells processes apart.
unsigned forkGeneration() { return static_cast<unsigned>(getpid()); }
struct PathWatch::Watches {};
PathWatch::PathWatch() : watches_(nullptr) {}
PathWatch::~PathWatch() {}
bool PathWatch::add(const char*) noexcept { return false; }
PathWatch::News PathWatch::news() noexcept { return kNothing; }
void PathWatch::clear() noexcept {}

#endif

}  // namespace os
