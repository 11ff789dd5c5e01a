// Which files the library may open for the bridge.
#ifndef CARTEX_PJ_FILES_H
#define CARTEX_PJ_FILES_H

#include <proj.h>

#include <string>

namespace pjclassic {

// Makes ctx open only regular files: a FIFO, device, socket or directory that
// a definition names is refused at once, as a missing file is, instead of
// blocking in open() or being read as data. False when the library refuses
// the file interface.
bool openRegularFilesOnly(PJ_CONTEXT* ctx);

// While one lives, the path of each file that the library opens in a context
// of the bridge's is noted in *path (the last one opened stays), so that the
// bridge can learn where the library found a file. (PROJ 7 and later.)
class OpenedFileNoted {
 public:
  explicit OpenedFileNoted(std::string* path);
  ~OpenedFileNoted();
  OpenedFileNoted(const OpenedFileNoted&) = delete;
  OpenedFileNoted& operator=(const OpenedFileNoted&) = delete;
};

}  // namespace pjclassic

#endif
