// The classic library split a definition into tokens at every "+" that opens
// the text or follows a blank (space, tab or newline), ignored text before the
// first token, dropped the blanks that end a token, dropped one "+" that
// doubles the token's own, and kept everything else of a token, blanks inside
// included, as its value, and it refused a definition of 200 tokens or more.
// What the tokens mean is the current library's: every one is handed over as
// it was cut, an empty one and a key the classic library never looked up
// included (the library may read them), and a key given twice (the library
// reads some twice-given keys otherwise than the classic one, which took the
// first). A token the two would cut differently is refused: one that begins
// with a blank (empty to the classic library, what follows to the current
// one), and one whose key the current library's reader would change (below).
//
// The current library's reader splits values at any white space and at ";",
// and joins a token to the next when a blank follows "," or "=", so a value
// that holds them, ends in "," or "=", or is empty is handed over quoted (""
// stands for a quote inside). Even quoted, it drops everything from a "#" on
// and the blanks next to "," and "=" inside: a definition whose value holds
// those cannot reach it unchanged and is refused rather than read as
// something else. So is a grid name holding a blank other than a space, ";" or
// a quote, which the library would split when it names the grid again.
#include "pj_definition.h"

#include <cstring>

#include "pj_failure.h"
#include "text.h"

namespace pjclassic {

namespace {

// Characters [begin, end) of the definition; it owns them.
struct Span {
  const char* begin;
  const char* end;
  bool empty() const { return begin == end; }
  bool operator==(const char* text) const {
    const size_t n = std::strlen(text);
    return static_cast<size_t>(end - begin) == n && std::memcmp(begin, text, n) == 0;
  }
};

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Whether the character at c opens a token: a "+" that opens the text or
// follows a blank.
bool startsToken(const char* definition, const char* c) {
  return *c == '+' && (c == definition || isSeparator(c[-1]));
}

// Whether the library's reader would split text at c or read it as a quote.
bool breaksToken(char c) { return chars::isBlank(c) || c == ';' || c == '"'; }

bool hasTokenBreak(Span text) {
  for (const char* c = text.begin; c < text.end; ++c) {
    if (breaksToken(*c)) return true;
  }
  return false;
}

// Whether the library's reader takes the key as it was cut: it would split
// it at a blank or ";", read a quote in it, cut it at "#", drop a "+" it
// begins with (a tripled "+", which the classic library kept in the key),
// join a key that is empty or begins with "," to the token before, and the
// next token to the "," that a key without a value ends in.
bool keyPasses(Span key, bool has_value) {
  if (key.empty() || *key.begin == '+' || *key.begin == ',') return false;
  if (hasTokenBreak(key) || std::memchr(key.begin, '#', key.end - key.begin) != nullptr) return false;
  return has_value || key.end[-1] != ',';
}

// Whether the blank that follows value would be lost unquoted: the library's
// reader drops a blank next to "," or "=", joining the next token to this one.
bool endsGreedy(Span value) {
  return value.empty() || value.end[-1] == ',' || value.end[-1] == '=';
}

// Keys whose files the library names again in the operation it makes, quoting
// them only when they hold a space: there any other blank, ";" or a quote
// would split or spoil the name.
bool namesGrids(Span key) { return key == "nadgrids" || key == "geoidgrids"; }

bool spoilsGridName(Span value) {
  for (const char* c = value.begin; c < value.end; ++c) {
    if (*c != ' ' && breaksToken(*c)) return true;
  }
  return false;
}

// Whether the library's reader would change value even quoted: it cuts the
// text at "#" and drops a space next to "," or "=".
bool cannotPass(Span value) {
  for (const char* c = value.begin; c < value.end; ++c) {
    if (*c == '#') return true;
    if ((*c == ',' || *c == '=') &&
        ((c > value.begin && c[-1] == ' ') || (c + 1 < value.end && c[1] == ' '))) {
      return true;
    }
  }
  return false;
}

// Whether the library's reader takes the value of key as it is.
bool canPass(Span key, Span value) {
  return !cannotPass(value) && !(namesGrids(key) && spoilsGridName(value));
}

// Whether the library's reader takes a title's value as it is.
bool titlePasses(Span value) { return !hasTokenBreak(value) && !endsGreedy(value) && !cannotPass(value); }

// Notes why canPass refused the value of key.
void noteRefusedValue(Span key, Span value) {
  const std::string token = "+" + std::string(key.begin, key.end) + "=" +
                            std::string(value.begin, value.end);
  noteFailure(cannotPass(value)
                  ? "the value of '" + token +
                        "' holds '#' or a space next to ',' or '=', which the library's reader would change"
                  : "the grid name in '" + token +
                        "' holds a tab, newline, ';' or a quote, which the library would split");
}

bool isUrl(Span text) {
  for (const char* scheme : {"http://", "https://", "ftp://"}) {
    if (chars::startsWithIgnoringCase(text.begin, text.end, scheme)) return true;
  }
  return false;
}

// Keys whose value names files (a list of grids, optionally marked "@", for
// most): the current library fetches a name that is a URL, which the classic
// library could not open.
bool namesFiles(Span key) {
  static const char* const keys[] = {"init",     "nadgrids", "geoidgrids", "grids",
                                     "xy_grids", "z_grids",  "file",       "model"};
  for (const char* name : keys) {
    if (key == name) return true;
  }
  return false;
}

bool holdsUrl(Span value) {
  for (Span name = value;;) {
    if (!name.empty() && *name.begin == '@') ++name.begin;
    if (isUrl(name)) return true;
    while (name.begin < name.end && *name.begin != ',') ++name.begin;
    if (name.empty()) return false;
    ++name.begin;
  }
}

bool startsWith(Span text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return static_cast<size_t>(text.end - text.begin) >= n && std::memcmp(text.begin, prefix, n) == 0;
}

bool contains(Span text, const char* part) {
  const size_t n = std::strlen(part);
  for (const char* c = text.begin; c + n <= text.end; ++c) {
    if (std::memcmp(c, part, n) == 0) return true;
  }
  return false;
}

// Whether the library reads the definition as a coordinate reference system
// by adding "+type=crs", as cs2cs and proj_create_crs_to_crs do: when it
// begins with +proj=, +init= or +title= (one "+") and holds no "type=crs".
// Otherwise it is one only if it says +type=crs itself, else an operation.
bool addsTypeCrs(const Span* tokens, int count) {
  if (count == 0) return false;
  if (!startsWith(tokens[0], "proj=") && !startsWith(tokens[0], "init=") &&
      !startsWith(tokens[0], "title=")) {
    return false;
  }
  for (int t = 0; t < count; ++t) {
    if (contains(tokens[t], "type=crs")) return false;
  }
  return true;
}

// Cuts the definition into tokens as the classic library did, each without
// its "+" and its closing blanks (a doubled "+" kept), into tokens[0, *count);
// false, having stopped there, at the kMaxTokens-th token.
bool classicTokens(const char* definition, Span* tokens, int* count) {
  const char* token = nullptr;  // the current token's first character after "+"
  *count = 0;
  for (const char* c = definition;; ++c) {
    const bool starts_token = startsToken(definition, c);
    if ((starts_token || *c == '\0') && token != nullptr) {
      const char* end = c;
      while (end > token && isSeparator(end[-1])) --end;
      tokens[(*count)++] = Span{token, end};
    }
    if (*c == '\0') return true;
    if (starts_token) {
      if (*count + 1 == kMaxTokens) return false;
      token = c + 1;
    }
  }
}

// Where the first token begins, by the rule above; the text's end when no
// token does.
const char* firstToken(const char* definition) {
  for (const char* c = definition; *c != '\0'; ++c) {
    if (startsToken(definition, c)) return c;
  }
  return definition + std::strlen(definition);
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// What to write instead of a system in a form that other tools read and the
// package does not (it reads PROJ definitions alone): an authority's code
// ("EPSG:4326", "urn:ogc:def:crs:EPSG::4326"), WKT or PROJJSON; empty for
// any other text.
std::string otherForm(const char* definition) {
  const char* c = definition;
  while (chars::isBlank(*c)) ++c;
  if (*c == '{') return ": it reads as PROJJSON; give the system's PROJ definition (projinfo -o PROJ prints it)";
  const char* word = c;
  while (isLetter(*c) || *c == '_' || (c > word && isDigit(*c))) ++c;
  if (c > word && (*c == '[' || *c == '(')) {
    return ": it reads as WKT; give the system's PROJ definition (projinfo -o PROJ prints it)";
  }
  const std::string text(word);
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return std::string();
  size_t end = colon + 1;
  while (end < text.size() && isDigit(text[end])) ++end;
  const size_t code_end = end;
  while (end < text.size() && chars::isBlank(text[end])) ++end;
  if (code_end == colon + 1 || end != text.size()) return std::string();
  const std::string code = text.substr(colon + 1, code_end - colon - 1);
  size_t authority_end = colon;
  while (authority_end > 0 && text[authority_end - 1] == ':') --authority_end;
  size_t authority_begin = authority_end;
  while (authority_begin > 0 && isLetter(text[authority_begin - 1])) --authority_begin;
  std::string authority = text.substr(authority_begin, authority_end - authority_begin);
  for (char& letter : authority) letter = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
  if (authority == "EPSG") return ": for the code EPSG:" + code + " write +init=epsg:" + code;
  return ": it reads as an authority's code; give the system's PROJ definition (projinfo -o PROJ prints it)";
}

}  // namespace

std::string ignoredLead(const char* definition) {
  const char* end = firstToken(definition);
  while (end > definition && chars::isBlank(end[-1])) --end;
  const char* begin = definition;
  while (begin < end && chars::isBlank(*begin)) ++begin;
  return std::string(begin, end);
}

void appendQuoted(const char* begin, const char* end, std::string* text) {
  *text += '"';
  for (const char* c = begin; c < end; ++c) {
    *text += *c;
    if (*c == '"') *text += '"';
  }
  *text += '"';
}

std::string projString(const char* definition, FileValues* file_values) {
  Span tokens[kMaxTokens];
  int count = 0;
  if (!classicTokens(definition, tokens, &count)) {
    noteFailure("the definition has " + std::to_string(kMaxTokens) + " tokens or more");
    return std::string();
  }

  std::string text;
  text.reserve(std::strlen(definition) + 16);
  bool names_system = false;
  bool names_init = false;
  for (int t = 0; t < count; ++t) {
    Span token = tokens[t];
    if (!token.empty() && *token.begin == '+') ++token.begin;  // counts once, for both readers
    // A "+" alone, or followed by blanks alone, is an empty token, which the
    // library's reader keeps (anywhere before PROJ 9, at the end of the text
    // from PROJ 9 on) or drops, as it does in cs2cs's text; kept, it makes
    // "+init=epsg:N" the legacy system instead of the database's.
    if (token.empty()) {
      text += text.empty() ? "+" : " +";
      continue;
    }
    if (isSeparator(*token.begin)) {
      noteFailure("the token '+" + std::string(token.begin, token.end) +
                  "' begins with a blank: PROJ 4 read it as empty, the library would read what follows");
      return std::string();
    }
    const char* equals = static_cast<const char*>(std::memchr(token.begin, '=', token.end - token.begin));
    const Span key{token.begin, equals != nullptr ? equals : token.end};
    if (!keyPasses(key, equals != nullptr)) {
      noteFailure("the key of '+" + std::string(token.begin, token.end) +
                  "' is empty, holds a blank, ';', '\"' or '#', begins with '+' or ',', or ends in ',', "
                  "which the library's reader would change");
      return std::string();
    }
    // The title names the system; the classic library never read it. One
    // that the library's reader takes as it is reaches it, as it reaches
    // cs2cs's (where it stands can matter: see the empty token above, and
    // addsTypeCrs); one it would cut or change is left out.
    if (key == "title" && (equals == nullptr || !titlePasses(Span{equals + 1, token.end}))) continue;
    // The classic library expanded the first +init=, the current one expands
    // the last (and its own classic reader refuses two).
    if (key == "init") {
      if (names_init) {
        noteFailure("the definition has more than one +init= token, which PROJ 4 and the library read differently");
        return std::string();
      }
      names_init = true;
    }

    Span value{equals != nullptr ? equals + 1 : token.end, token.end};
    std::string located;
    if (equals != nullptr) {
      if (!canPass(key, value)) {
        noteRefusedValue(key, value);
        return std::string();
      }
      if (namesFiles(key) && holdsUrl(value)) {
        noteFailure("'+" + std::string(token.begin, token.end) +
                    "' names a file by a URL, which the package does not fetch");
        return std::string();
      }
      if (key == "init" || namesGrids(key)) {
        located.assign(value.begin, value.end);
        if (!file_values->locate(std::string(key.begin, key.end), &located)) return std::string();
        if (!value.empty() && located.empty()) continue;
        value = Span{located.data(), located.data() + located.size()};
        if (!canPass(key, value)) {
          noteRefusedValue(key, value);
          return std::string();
        }
      }
    }
    if (!text.empty()) text += ' ';
    text += '+';
    text.append(key.begin, key.end);
    if (equals != nullptr) {
      text += '=';
      if (hasTokenBreak(value) || endsGreedy(value)) {
        appendQuoted(value.begin, value.end, &text);
      } else {
        text.append(value.begin, value.end);
      }
    }
    names_system = names_system || key == "proj" || key == "init";
  }
  // Without +proj= or +init= the library would look the text up by name in
  // its database, where "foo" finds a real system; the classic library
  // refused it ("projection not named").
  if (!names_system) {
    noteFailure("no +proj= or +init= token names the system" + otherForm(definition));
    return std::string();
  }
  if (addsTypeCrs(tokens, count)) text += " +type=crs";
  return text;
}

}  // namespace pjclassic
