// How the bridge reads a classic definition before the library sees it.
#ifndef CARTEX_PJ_DEFINITION_H
#define CARTEX_PJ_DEFINITION_H

#include <string>

namespace pjclassic {

// The definition as one string for proj_create, its "+key=value" tokens read
// as the classic library read them; empty when no token names the system.
std::string projString(const char* definition);

}  // namespace pjclassic

#endif
