// The classic library split a definition into tokens at every "+" that opens
// the text or follows a blank (space, tab or newline), ignored text before the
// first token, dropped the blanks that end a token, read a token that begins
// with a blank as empty, dropped one "+" that doubles the token's own, and kept
// everything else of a token, blanks inside included, as its value. It looked
// each key up from the front, so only a key's first token counted, and it
// refused a definition of 200 tokens or more.
//
// The current library's reader splits values at any white space and at ";",
// so a value that holds them is handed over quoted ("" stands for a quote
// inside). Even quoted, it drops everything from a "#" on and the blanks next
// to "," and "=": a definition whose value holds those cannot reach it
// unchanged and is refused rather than read as something else.
#include "pj_definition.h"

#include <cctype>
#include <vector>

namespace pjclassic {

namespace {

// The classic library's limit: a definition of this many tokens or more was
// refused before anything was read.
const int kMaxTokens = 200;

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

// Keys are made of letters, digits and "_"; no key of the library holds other
// characters, so the classic library never read a token whose key did.
bool isKey(const std::string& key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

// Whether the library's reader would change value even quoted: it cuts the
// text at "#" and drops a space next to "," or "=".
bool cannotPass(const std::string& value) {
  for (std::string::size_type i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '#') return true;
    if ((c == ',' || c == '=') &&
        ((i > 0 && value[i - 1] == ' ') || (i + 1 < value.size() && value[i + 1] == ' '))) {
      return true;
    }
  }
  return false;
}

bool startsWithIgnoringCase(const std::string& text, std::string::size_type from,
                            const char* prefix) {
  for (; *prefix != '\0'; ++prefix, ++from) {
    if (from >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[from])) != *prefix) {
      return false;
    }
  }
  return true;
}

bool isUrl(const std::string& text, std::string::size_type from) {
  return startsWithIgnoringCase(text, from, "http://") ||
         startsWithIgnoringCase(text, from, "https://") ||
         startsWithIgnoringCase(text, from, "ftp://");
}

// Keys whose value names files (a list of grids, optionally marked "@", for
// most): the current library fetches a name that is a URL, which the classic
// library could not open.
bool namesFiles(const std::string& key) {
  static const char* const keys[] = {"init",     "nadgrids", "geoidgrids", "grids",
                                     "xy_grids", "z_grids",  "file",       "model"};
  for (const char* name : keys) {
    if (key == name) return true;
  }
  return false;
}

bool holdsUrl(const std::string& value) {
  for (std::string::size_type start = 0;; ++start) {
    if (start < value.size() && value[start] == '@') ++start;
    if (isUrl(value, start)) return true;
    start = value.find(',', start);
    if (start == std::string::npos) return false;
  }
}

std::string quoted(const std::string& value) {
  std::string text = "\"";
  for (char c : value) {
    text += c;
    if (c == '"') text += '"';
  }
  return text + "\"";
}

// The definition's tokens, each without its "+", as the classic library cut
// them; false, having stopped there, at the kMaxTokens-th token.
bool classicTokens(const char* definition, std::vector<std::string>* tokens) {
  const char* token = nullptr;  // the current token's first character after "+"
  for (const char* c = definition;; ++c) {
    const bool starts_token = *c == '+' && (c == definition || isSeparator(c[-1]));
    if ((starts_token || *c == '\0') && token != nullptr) {
      const char* end = c;
      while (end > token && isSeparator(end[-1])) --end;
      if (isSeparator(*token)) end = token;
      if (end > token && *token == '+') ++token;
      tokens->emplace_back(token, end);
    }
    if (*c == '\0') return true;
    if (starts_token) {
      if (static_cast<int>(tokens->size()) + 1 == kMaxTokens) return false;
      token = c + 1;
    }
  }
}

}  // namespace

std::string projString(const char* definition) {
  std::vector<std::string> tokens;
  if (!classicTokens(definition, &tokens)) return std::string();

  std::string text;
  std::vector<std::string> keys;
  bool names_system = false;
  bool names_type = false;
  for (const std::string& token : tokens) {
    const std::string::size_type equals = token.find('=');
    std::string key = token.substr(0, equals);
    // The title describes the system; the classic library never read it.
    if (!isKey(key) || key == "title") continue;
    bool seen = false;
    for (const std::string& earlier : keys) seen = seen || earlier == key;
    if (seen) continue;

    if (!text.empty()) text += ' ';
    text += '+';
    text += key;
    if (equals != std::string::npos) {
      const std::string value = token.substr(equals + 1);
      if (cannotPass(value) || (namesFiles(key) && holdsUrl(value))) return std::string();
      text += '=';
      text += hasSpecial(value) ? quoted(value) : value;
    }
    names_system = names_system || key == "proj" || key == "init";
    names_type = names_type || key == "type";
    keys.push_back(std::move(key));
  }
  // Without +proj= or +init= the library would look the text up by name in
  // its database, where "foo" finds a real system; the classic library
  // refused it ("projection not named").
  if (!names_system) return std::string();
  if (!names_type) text += " +type=crs";
  return text;
}

}  // namespace pjclassic
