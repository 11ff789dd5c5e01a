// The one form of a download's URL that the package both compares with the
// network endpoint and sends, so that the path a server reads is the one
// that was found under the endpoint.
#ifndef CARTEX_URL_H
#define CARTEX_URL_H

#include <string>

namespace urls {

// Puts an http or https URL into that form: scheme and host in lower case,
// the scheme's default port left out, the path's escapes of letters, digits
// and "-._~" decoded, other escapes in capitals, its empty, "." and ".."
// segments resolved, the query kept and the fragment dropped. False for a URL
// that a server could read as another path, which is never fetched: a user
// name in it, a ".." above the root, a backslash, a ";", a raw byte outside
// printable ASCII, or an escape of "/", "\", "%", ";", a control character
// or a byte outside ASCII; also for a segment of dots and spaces other than
// "." and "..", which some servers read as "..". May throw std::bad_alloc.
bool resolve(const char* url, std::string* resolved);

}  // namespace urls

#endif
