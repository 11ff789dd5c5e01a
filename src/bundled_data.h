// The library's support files (proj.db) that the Windows build installs with
// the package: Rtools' PROJ is linked in statically and a user's machine has
// no PROJ data of its own.
#ifndef CARTEX_BUNDLED_DATA_H
#define CARTEX_BUNDLED_DATA_H

#ifdef _WIN32

#include <string>

namespace pjclassic {

// The package's proj folder, found beside the libs folder that holds this
// library (libs/x64/Cartex.dll or libs/Cartex.dll), in UTF-8, when it holds
// proj.db; empty otherwise.
std::string bundledDataFolder();

}  // namespace pjclassic

#endif

#endif
