// How the bridge reads a classic definition before the library sees it.
#ifndef CARTEX_PJ_DEFINITION_H
#define CARTEX_PJ_DEFINITION_H

#include <string>

namespace pjclassic {

// The classic library's limit: a definition of this many tokens or more was
// refused before anything was read.
const int kMaxTokens = 200;

// Given the key and the kept value of a token that names files (+init=,
// +nadgrids=, +geoidgrids=), rewrites the value as the library should read
// it (emptying a value drops the token); false refuses the definition.
class FileValues {
 public:
  virtual bool locate(const std::string& key, std::string* value) = 0;

 protected:
  ~FileValues() = default;
};

// The text before the definition's first token, which is read as nothing
// (blanks around it left out); empty when there is none.
std::string ignoredLead(const char* definition);

// Appends [begin, end) to text as a quoted value, which the library's reader
// takes whole ("" for a quote inside).
void appendQuoted(const char* begin, const char* end, std::string* text);

// The definition as one string for proj_create, its "+key=value" tokens read
// as the classic library read them, the values that name files as
// file_values makes them; empty when no token names the system or the
// definition is refused.
std::string projString(const char* definition, FileValues* file_values);

}  // namespace pjclassic

#endif
