// The classic library split a definition into tokens at every "+" that opens
// the text or follows a blank (space, tab or newline), dropped the blanks that
// end a token, and kept everything else of a token, blanks inside included, as
// its value. The current library's reader splits values at any white space
// and at ";" instead, so a value that holds them is handed over quoted, which
// the reader takes as one value ("" stands for a quote inside).
#include "pj_definition.h"

#include <cctype>

namespace pjclassic {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Whether the library's reader would split text at c or read it as a quote.
bool isSpecial(char c) {
  return std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == '"';
}

bool hasSpecial(const std::string& text) {
  for (char c : text) {
    if (isSpecial(c)) return true;
  }
  return false;
}

std::string quoted(const std::string& value) {
  std::string text = "\"";
  for (char c : value) {
    text += c;
    if (c == '"') text += '"';
  }
  return text + "\"";
}

// Appends one token (without its "+") in a form the library reads back as the
// same key and value. A key that holds special characters names no parameter
// the library knows, which the classic library ignored, so it is left out.
void appendToken(const std::string& token, std::string* text, bool* names_system,
                 bool* names_type) {
  const std::string::size_type equals = token.find('=');
  const std::string key = token.substr(0, equals);
  if (hasSpecial(key)) return;
  *names_system = *names_system || key == "proj" || key == "init";
  *names_type = *names_type || key == "type";

  if (!text->empty()) *text += ' ';
  *text += '+';
  *text += key;
  if (equals == std::string::npos) return;
  const std::string value = token.substr(equals + 1);
  *text += '=';
  *text += hasSpecial(value) ? quoted(value) : value;
}

}  // namespace

std::string projString(const char* definition) {
  std::string text;
  bool names_system = false;
  bool names_type = false;
  const char* token = nullptr;  // the current token's first character after "+"
  for (const char* c = definition;; ++c) {
    const bool starts_token = *c == '+' && (c == definition || isSeparator(c[-1]));
    if ((starts_token || *c == '\0') && token != nullptr) {
      const char* end = c;
      while (end > token && isSeparator(end[-1])) --end;
      appendToken(std::string(token, end), &text, &names_system, &names_type);
    }
    if (*c == '\0') break;
    if (starts_token) token = c + 1;
  }
  // Without +proj= or +init= the library would look the text up by name in
  // its database, where "foo" finds a real system; the classic library
  // refused it ("projection not named").
  if (!names_system) return std::string();
  if (!names_type) text += " +type=crs";
  return text;
}

}  // namespace pjclassic
