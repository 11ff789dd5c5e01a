// Which files the library may open for the bridge.
#ifndef CARTEX_PJ_FILES_H
#define CARTEX_PJ_FILES_H

#include <proj.h>

#include <string>

#include "proj_quirks.h"

namespace pjclassic {

// Makes ctx open only regular files: a FIFO, device, socket or directory that
// a definition names is refused at once, as a missing file is, instead of
// blocking in open() or being read as data. False when the library refuses
// the file interface.
bool openRegularFilesOnly(PJ_CONTEXT* ctx);

// What the library opened in a context of the bridge's while a FilesNoted
// lived: the first file opened whose path ends in the part name (the file of
// the name asked for, as the library found it), the first file opened at all,
// and whether it was refused something other than a regular file.
struct OpenedFiles {
  std::string name;
  std::string named;
  std::string first;
  bool refused_special = false;
};
// While one lives, the files the library opens are noted in *opened, so that
// the bridge can learn where the library found a file.
class FilesNoted {
 public:
  explicit FilesNoted(OpenedFiles* opened);
  ~FilesNoted();
  FilesNoted(const FilesNoted&) = delete;
  FilesNoted& operator=(const FilesNoted&) = delete;
};

// Whether the library has opened a file whose last part is name, in any
// context of the process: it may then keep a grid of that name set up.
bool openedBefore(const std::string& name);

#if CARTEX_PROJ_CLASSIC_FILES
// Closes the files the library left open; whether there were any. PROJ 6
// keeps none open between its calls, but leaves a grid's file open when it
// cannot read the grid, once for every point that tries it, until the
// process has no file handles left.
bool closeFilesLeftOpen();

// Whether every file the library opened in the process with name for its
// last part held then the bytes the file at path holds now, and holds them
// still. PROJ 6 keeps a grid under the name it was given, and one it found
// under name is then the file at path as it is now.
bool foundOnlyAs(const std::string& name, const std::string& path);
#endif

#if CARTEX_PROJ_PASSES_POINTS_AFTER_GRID_FAILURE
// How many files the library has closed in the process. One it opens and
// closes again while transforming a point is a grid it could not read there.
unsigned long long filesClosed();
#endif

}  // namespace pjclassic

#endif
