// Which files the library may open for the bridge.
#ifndef CARTEX_PJ_FILES_H
#define CARTEX_PJ_FILES_H

#include <proj.h>

namespace pjclassic {

// Makes ctx open only regular files: a FIFO, device, socket or directory that
// a definition names is refused at once, as a missing file is, instead of
// blocking in open() or being read as data. False when the library refuses
// the file interface.
bool openRegularFilesOnly(PJ_CONTEXT* ctx);

}  // namespace pjclassic

#endif
