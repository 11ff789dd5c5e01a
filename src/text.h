// Small character and text helpers shared by the package's sources.
#ifndef CARTEX_TEXT_H
#define CARTEX_TEXT_H

#include <cctype>

namespace chars {

// Space, tab, newline, carriage return, vertical tab or form feed.
inline bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

inline char lowered(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Whether the text [begin, end) begins with prefix, letters compared without
// their case.
inline bool startsWithIgnoringCase(const char* begin, const char* end, const char* prefix) {
  for (; *prefix != '\0'; ++begin, ++prefix) {
    if (begin == end || lowered(*begin) != lowered(*prefix)) return false;
  }
  return true;
}

// Whether a and b are the same text, letters compared without their case.
inline bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lowered(*a) != lowered(*b)) return false;
  }
  return *a == *b;
}

}  // namespace chars

#endif
