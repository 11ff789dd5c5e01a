// How the linked library reads a section of an +init= file, so that the
// bridge hands it only a section it reads in bounded time.
#ifndef CARTEX_PJ_INITFILE_H
#define CARTEX_PJ_INITFILE_H

#include <string>

namespace pjclassic {

// Whether the library finds "<section>" in the file at path, reading it as the
// linked release does, and reads it in bounded time: neither the part of the
// file before the section nor the section itself is as long as what takes
// the library more than a second to read. False as well when the library would not find the
// section, when the file cannot be read, or when Ctrl-C stopped the reading.
bool initSectionFits(const std::string& path, const std::string& section);

// The section's grid tokens ("nadgrids=..." and "geoidgrids=...") as the
// library reads them, in their order, each ended by a newline (which no
// token holds); none when initSectionFits would refuse the section, which is
// then noted nowhere.
std::string initSectionGrids(const std::string& path, const std::string& section);

}  // namespace pjclassic

#endif
