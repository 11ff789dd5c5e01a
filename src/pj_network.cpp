// The library's own downloads set no timeout and cannot be interrupted: an
// endpoint that accepts a connection and never answers holds R for ever.
// PROJ 7 and later let a context take network callbacks instead; these run
// each transfer on libcurl's multi interface in steps of a tenth of a second,
// look for a pending Ctrl-C between the steps, and leave the interrupt for
// the bridge's caller to raise once the library has returned (jumping out of
// a callback would skip the library's own clean-up).
#include "pj_network.h"

#include "pj_interrupt.h"

#if defined(CARTEX_HAVE_CURL) && PROJ_VERSION_MAJOR >= 7

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Utils.h>
#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace pjclassic {

namespace {

// A transfer that cannot connect within this time, or that gets less than
// one byte a second for this long, gives up.
const long kConnectSeconds = 10;
const long kStalledSeconds = 10;
// How long one wait for data lasts before a pending Ctrl-C is looked for.
const int kPollMilliseconds = 100;

// The URLs a transfer may fetch: the endpoint followed by "/".
std::string allowed_prefix;
// The certificate bundle named by the variables the library reads, if any.
std::string ca_bundle;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// One remote file the library has open: the connection, kept for its later
// ranges (in the multi handle's cache), and the headers of the last answer.
struct RemoteFile {
  std::unique_ptr<CURLM, MultiDeleter> multi;  // declared first: released last
  std::unique_ptr<CURL, EasyDeleter> easy;
  std::string url;
  std::string headers;
  std::string header_value;  // what the last header lookup gave the library
};

size_t appendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Copies what came into the caller's buffer, stopping at its end.
struct Body {
  char* buffer;
  size_t capacity;
  size_t size;
};

size_t copyBody(char* data, size_t size, size_t count, void* target) {
  Body* body = static_cast<Body*>(target);
  const size_t n = size * count;
  if (n > body->capacity - body->size) return 0;  // more than asked for: stop
  std::memcpy(body->buffer + body->size, data, n);
  body->size += n;
  return n;
}

void setError(char* error, size_t max_size, const char* message) {
  if (error != nullptr && max_size > 0) std::snprintf(error, max_size, "%s", message);
}

CURL* newConnection(const char* url) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS);
#endif
  if (!ca_bundle.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, ca_bundle.c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Cartex");
  return easy;
}

// Fetches bytes [offset, offset + size) of file's URL into buffer; the number
// of bytes that came, or 0 with error set.
size_t fetchRange(RemoteFile* file, unsigned long long offset, size_t size, void* buffer,
                  size_t error_max_size, char* error) {
  if (interruptPending()) {
    setError(error, error_max_size, "interrupted");
    return 0;
  }
  CURL* easy = file->easy.get();
  char range[64];
  std::snprintf(range, sizeof range, "%llu-%llu", offset, offset + size - 1);
  Body body = {static_cast<char*>(buffer), size, 0};
  char curl_error[CURL_ERROR_SIZE] = "";
  file->headers.clear();
  curl_easy_setopt(easy, CURLOPT_RANGE, range);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, appendTo);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &file->headers);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, copyBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curl_error);

  CURLM* multi = file->multi.get();
  CURLcode result = CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, easy) == CURLM_OK) {
    int running = 1;
    while (curl_multi_perform(multi, &running) == CURLM_OK && running > 0 &&
           !interruptPending()) {
      curl_multi_wait(multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    int queued = 0;
    result = CURLE_ABORTED_BY_CALLBACK;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) result = message->data.result;
    }
    curl_multi_remove_handle(multi, easy);
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr);

  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (interruptPending()) {
    setError(error, error_max_size, "interrupted");
    return 0;
  }
  // A server that sends more than the range asked for is cut off once the
  // buffer is full, which is all that was wanted.
  const bool full = result == CURLE_WRITE_ERROR && body.size == size;
  if (result != CURLE_OK && !full) {
    setError(error, error_max_size, curl_error[0] ? curl_error : curl_easy_strerror(result));
    return 0;
  }
  if (status < 200 || status >= 300) {
    char message[64];
    std::snprintf(message, sizeof message, "HTTP error %ld", status);
    setError(error, error_max_size, message);
    return 0;
  }
  return body.size;
}

PROJ_NETWORK_HANDLE* openRemote(PJ_CONTEXT*, const char* url, unsigned long long offset,
                                size_t size, void* buffer, size_t* size_read,
                                size_t error_max_size, char* error, void*) {
  if (std::strncmp(url, allowed_prefix.c_str(), allowed_prefix.size()) != 0) {
    setError(error, error_max_size, "URL outside the network endpoint");
    return nullptr;
  }
  std::unique_ptr<RemoteFile> file(new RemoteFile());
  file->multi.reset(curl_multi_init());
  file->easy.reset(newConnection(url));
  if (!file->multi || !file->easy) {
    setError(error, error_max_size, "cannot start a transfer");
    return nullptr;
  }
  file->url = url;
  *size_read = fetchRange(file.get(), offset, size, buffer, error_max_size, error);
  if (*size_read == 0) return nullptr;
  return reinterpret_cast<PROJ_NETWORK_HANDLE*>(file.release());
}

void closeRemote(PJ_CONTEXT*, PROJ_NETWORK_HANDLE* handle, void*) {
  delete reinterpret_cast<RemoteFile*>(handle);
}

bool startsWithIgnoringCase(const char* text, const char* prefix) {
  for (; *prefix != '\0'; ++text, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*text)) !=
        std::tolower(static_cast<unsigned char>(*prefix))) {
      return false;
    }
  }
  return true;
}

// The value of the last answer's header name, or null; valid until the next
// lookup on the same file.
const char* headerValue(PJ_CONTEXT*, PROJ_NETWORK_HANDLE* handle, const char* name, void*) {
  RemoteFile* file = reinterpret_cast<RemoteFile*>(handle);
  const size_t length = std::strlen(name);
  for (size_t start = 0; start < file->headers.size();) {
    size_t end = file->headers.find('\n', start);
    if (end == std::string::npos) end = file->headers.size();
    const char* line = file->headers.c_str() + start;
    if (end - start > length && line[length] == ':' && startsWithIgnoringCase(line, name)) {
      size_t first = start + length + 1;
      while (first < end && (file->headers[first] == ' ' || file->headers[first] == '\t')) {
        ++first;
      }
      size_t last = end;
      while (last > first && std::isspace(static_cast<unsigned char>(file->headers[last - 1]))) {
        --last;
      }
      file->header_value.assign(file->headers, first, last - first);
      return file->header_value.c_str();
    }
    start = end + 1;
  }
  return nullptr;
}

size_t readRemote(PJ_CONTEXT*, PROJ_NETWORK_HANDLE* handle, unsigned long long offset,
                  size_t size, void* buffer, size_t error_max_size, char* error, void*) {
  return fetchRange(reinterpret_cast<RemoteFile*>(handle), offset, size, buffer,
                    error_max_size, error);
}

// The certificate bundle the library itself would use: the first of these
// variables that is set.
std::string caBundleFromEnvironment() {
  for (const char* name : {"PROJ_CURL_CA_BUNDLE", "CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr) return value;
  }
  return std::string();
}

}  // namespace

bool useOwnNetwork(PJ_CONTEXT* ctx, const char* endpoint) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return false;
  allowed_prefix = endpoint;
  if (allowed_prefix.empty() || allowed_prefix.back() != '/') allowed_prefix += '/';
  ca_bundle = caBundleFromEnvironment();
  return proj_context_set_network_callbacks(ctx, openRemote, closeRemote, headerValue,
                                            readRemote, nullptr) &&
         proj_context_set_enable_network(ctx, 1);
}

}  // namespace pjclassic

#else

namespace pjclassic {

bool useOwnNetwork(PJ_CONTEXT*, const char*) { return false; }

}  // namespace pjclassic

#endif
