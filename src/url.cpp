// Servers resolve dot segments and decode escapes before they look a path
// up, and libcurl removes dot segments before it sends one: a URL compared
// with the endpoint as text can reach outside it. Here the URL is resolved
// first, and whatever a server might still read as a separator or a parent
// folder is refused rather than guessed at.
#include "url.h"

#include "text.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace urls {

namespace {

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// A path's characters that may stand as they are: RFC 3986's, less ";",
// which some servers take as the start of parameters ("..;" being ".." to
// them).
bool isPathCharacter(unsigned char c) {
  return isUnreserved(c) || (c != '\0' && std::strchr("!$&'()*+,=:@", c) != nullptr);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = chars::lowered(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Reads the escape "%XY" at text into *byte; false when the two hex digits
// are not there.
bool readEscape(const char* text, const char* end, unsigned char* byte) {
  if (end - text < 3 || hexValue(text[1]) < 0 || hexValue(text[2]) < 0) return false;
  *byte = static_cast<unsigned char>(hexValue(text[1]) * 16 + hexValue(text[2]));
  return true;
}

// Appends the path [begin, end), resolved, to *out (see resolve).
bool resolvePath(const char* begin, const char* end, std::string* out) {
  std::vector<std::string> segments;
  std::string segment;  // as sent
  std::string decoded;  // as a server reads it
  for (const char* p = begin;; ++p) {
    if (p == end || *p == '/') {
      if (decoded.find_first_not_of(". ") != std::string::npos) {
        segments.push_back(segment);
      } else if (decoded == "..") {
        if (segments.empty()) return false;
        segments.pop_back();
      } else if (!decoded.empty() && decoded != ".") {
        return false;
      }
      segment.clear();
      decoded.clear();
      if (p == end) break;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '%') {
      if (!readEscape(p, end, &c)) return false;
      p += 2;
      if (!isUnreserved(c)) {
        if (c < 0x20 || c > 0x7e || std::strchr("/\\%;", c) != nullptr) return false;
        static const char kHex[] = "0123456789ABCDEF";
        segment += '%';
        segment += kHex[c >> 4];
        segment += kHex[c & 15];
        decoded += static_cast<char>(c);
        continue;
      }
    } else if (!isPathCharacter(c)) {
      return false;
    }
    segment += static_cast<char>(c);
    decoded += static_cast<char>(c);
  }
  if (segments.empty()) *out += '/';
  for (const std::string& kept : segments) {
    *out += '/';
    *out += kept;
  }
  return true;
}

// Whether the query [begin, end) can be sent as it is: printable ASCII, no
// space, and every "%" an escape.
bool isPlainQuery(const char* begin, const char* end) {
  for (const char* p = begin; p < end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    unsigned char byte = 0;
    if (c == '%' ? !readEscape(p, end, &byte)
                 : !(isPathCharacter(c) || c == '/' || c == '?' || c == ';')) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool resolve(const char* url, std::string* resolved) {
  resolved->clear();
  const char* separator = std::strstr(url, "://");
  if (separator == nullptr) return false;
  for (const char* p = url; p < separator; ++p) *resolved += chars::lowered(*p);
  if (*resolved != "http" && *resolved != "https") return false;
  const std::string default_port = *resolved == "http" ? ":80" : ":443";
  *resolved += "://";

  const char* authority = separator + 3;
  const char* path = authority + std::strcspn(authority, "/?#");
  if (path == authority) return false;
  const size_t host_start = resolved->size();
  for (const char* p = authority; p < path; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (std::isalnum(c) == 0 && std::strchr(".-:[]", c) == nullptr) return false;
    *resolved += chars::lowered(*p);
  }
  const size_t host_length = resolved->size() - host_start;
  if (resolved->back() == ':') {
    resolved->pop_back();
  } else if (host_length > default_port.size() &&
             resolved->compare(resolved->size() - default_port.size(), std::string::npos,
                               default_port) == 0) {
    resolved->resize(resolved->size() - default_port.size());
  }

  const char* query = path + std::strcspn(path, "?#");
  if (!resolvePath(path, query, resolved)) return false;
  if (*query == '?') {
    const char* fragment = query + std::strcspn(query, "#");
    if (!isPlainQuery(query, fragment)) return false;
    resolved->append(query, fragment);
  }
  return true;
}

}  // namespace urls
