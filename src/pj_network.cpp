// The library's own downloads set no timeout and cannot be interrupted: an
// endpoint that accepts a connection and never answers holds R for ever.
// PROJ 7 and later let a context take network callbacks instead; these run
// each transfer on libcurl's multi interface in steps of a tenth of a second,
// look for a pending Ctrl-C between the steps, and leave the interrupt for
// the bridge's caller to raise once the library has returned (jumping out of
// a callback would skip the library's own clean-up). The library is C++ but
// calls them as C: none may throw, so each turns every failure, running out
// of memory included, into the error text the library asks for.
#include "pj_network.h"

#include "os.h"
#include "pj_interrupt.h"
#include "proj_quirks.h"
#include "text.h"
#include "url.h"

#if defined(CARTEX_HAVE_CURL) && !CARTEX_PROJ_CLASSIC_FILES

#include <curl/curl.h>

#include <algorithm>
#include <utility>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace pjclassic {

namespace {

// A transfer that cannot connect within this time, or that gets less than
// one byte a second for this long, gives up.
const long kConnectSeconds = 10;
const long kStalledSeconds = 10;
// The most one range may take, redirects included, however steadily a
// server trickles it: 15 seconds, and a millisecond more for every 64 bytes
// asked for (a megabyte at 64 kB/s), so that a large range on a slow line
// still comes; within what is left of its call's minute (kCallSeconds).
const long kTransferBaseMilliseconds = 15000;
const size_t kBytesPerMillisecond = 64;
// What all the downloads of one call may take together: a call facing a
// server that answers and then stalls ends within this, however many points
// ask for the grid.
const long kCallSeconds = 60;
// How long one wait for data lasts before a pending Ctrl-C is looked for.
const int kPollMilliseconds = 100;
// Redirects followed for one range, each under the endpoint.
const int kMaxRedirects = 5;
// More header text than any grid server sends.
const size_t kMaxHeaderBytes = 64 * 1024;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// One remote file the library has open: the connection, kept for its later
// ranges (in the multi handle's cache), and the headers of the last answer.
// The connection belongs to the process that made it: a fork's child that
// inherits the file shares its socket with the parent, so it neither sends
// on it nor cleans it up (which would close a TLS session the parent still
// uses), but leaves it as it is and connects afresh (connectHere).
struct RemoteFile {
  std::unique_ptr<CURLM, MultiDeleter> multi;  // declared first: released last
  std::unique_ptr<CURL, EasyDeleter> easy;
  unsigned process = os::forkGeneration();  // whose connection it is
  std::string url;
  std::string headers;
  std::string header_value;  // what the last header lookup gave the library
  unsigned long long total = 0;  // the file's size, as its first answer gave it

  ~RemoteFile() { leaveIfInherited(); }

  // Drops, without a word on the wire, a connection another process made.
  void leaveIfInherited() {
    if (process == os::forkGeneration()) return;
    (void)easy.release();   // the parent's: left to it
    (void)multi.release();
  }
};

}  // namespace

namespace {
unsigned long long downloads_failed = 0;  // downloadsFailed()
// Each URL's version as the process first read it: its size, Last-Modified
// and ETag (versionRead).
std::map<std::string, std::string> versions_read;
}  // namespace

struct Network {
  std::string allowed_prefix;  // the endpoint, resolved, followed by "/"; "" allows nothing
  std::string ca_bundle;       // named by the variables the library reads, or ""
  // The call under way: when its downloads must be over, and the URLs whose
  // reads failed in it, each with why it failed first.
  std::chrono::steady_clock::time_point call_ends =
      std::chrono::steady_clock::now() + std::chrono::seconds(kCallSeconds);
  std::vector<std::pair<std::string, std::string>> failed_in_call;
  // Owns every file the library has open, so that none outlives the context
  // when the library forgets to close one.
  std::map<PROJ_NETWORK_HANDLE*, std::unique_ptr<RemoteFile>> open_files;

  // Whether url is under the endpoint once resolved, *resolved then being
  // the URL to send. May throw std::bad_alloc.
  bool allows(const char* url, std::string* resolved) const {
    return !allowed_prefix.empty() && urls::resolve(url, resolved) &&
           resolved->compare(0, allowed_prefix.size(), allowed_prefix) == 0;
  }
  RemoteFile* find(PROJ_NETWORK_HANDLE* handle) const {
    auto it = open_files.find(handle);
    return it != open_files.end() ? it->second.get() : nullptr;
  }
};

namespace {

void setError(char* error, size_t max_size, const char* message) {
  if (error != nullptr && max_size > 0) std::snprintf(error, max_size, "%s", message);
}

// Runs the work of a callback that the library calls as C, where nothing may
// be thrown: running out of memory, the one exception here, answers failed,
// with the error text where the library gives room for one.
template <typename Result, typename Work>
Result guarded(Result failed, char* error, size_t error_max_size, Work work) noexcept {
  try {
    return work();
  } catch (...) {  // std::bad_alloc
    setError(error, error_max_size, "out of memory");
    return failed;
  }
}

// Keeps the answer's headers, up to a bound; more stops the transfer.
size_t appendHeader(char* data, size_t size, size_t count, void* target) noexcept {
  std::string* headers = static_cast<std::string*>(target);
  const size_t n = size * count;
  if (n > kMaxHeaderBytes - headers->size()) return 0;
  return guarded<size_t>(0, nullptr, 0, [&]() {
    headers->append(data, n);
    return n;
  });
}

// Where the body of an answer goes: the caller's buffer.
struct Body {
  CURL* easy;
  char* buffer;
  size_t capacity;
  size_t size;
  const char* refused;  // why the transfer was stopped, or null
};

// The redirects followed, as libcurl itself follows them.
bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Copies a partial answer (206) into the buffer; more than the buffer holds
// stops the transfer, as does any other answer but a redirect, whose body is
// dropped: none of them could be taken, and stopping saves the download.
size_t copyBody(char* data, size_t size, size_t count, void* target) noexcept {
  Body* body = static_cast<Body*>(target);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(body->easy, CURLINFO_RESPONSE_CODE, &status);
  if (isRedirect(status)) return n;
  if (status != 206) {
    body->refused = "not a partial answer (206) to the range asked for";
    return 0;
  }
  if (n > body->capacity - body->size) {
    body->refused = "more bytes than the range asked for";
    return 0;
  }
  std::memcpy(body->buffer + body->size, data, n);
  body->size += n;
  return n;
}


// A connection set up for the library's ranges, or null when libcurl has no
// memory or refuses an option.
CURL* newConnection(const Network& network) {
  std::unique_ptr<CURL, EasyDeleter> owned(curl_easy_init());
  if (!owned) return nullptr;
  CURL* easy = owned.get();
  const bool set =
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStalledSeconds) == CURLE_OK &&
      // Redirects are followed here, one at a time, each checked against the
      // endpoint.
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      // The path sent is the one resolved and checked: libcurl must not
      // resolve it again.
      curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
#if LIBCURL_VERSION_NUM >= 0x075500
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
#else
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS, CURLPROTO_HTTP | CURLPROTO_HTTPS) == CURLE_OK &&
#endif
      (network.ca_bundle.empty() ||
       curl_easy_setopt(easy, CURLOPT_CAINFO, network.ca_bundle.c_str()) == CURLE_OK) &&
      curl_easy_setopt(easy, CURLOPT_USERAGENT, "Cartex") == CURLE_OK;
  // No CURLOPT_ACCEPT_ENCODING: the library asks for bytes of the file as
  // stored, which a range of a compressed body is not, so nothing is
  // decompressed and an encoded answer is refused.
  return set ? owned.release() : nullptr;
}

// Runs the request set up on file's connection until it ends or Ctrl-C.
CURLcode perform(RemoteFile* file) {
  CURLM* multi = file->multi.get();
  CURL* easy = file->easy.get();
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  int running = 1;
  while (curl_multi_perform(multi, &running) == CURLM_OK && running > 0 &&
         !interruptPending()) {
    curl_multi_wait(multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

// Finds header name in headers: true with [*first, *last) its value, blanks
// around it left out.
bool findHeader(const std::string& headers, const char* name, size_t* first, size_t* last) {
  const size_t length = std::strlen(name);
  for (size_t start = 0; start < headers.size();) {
    size_t end = headers.find('\n', start);
    if (end == std::string::npos) end = headers.size();
    const char* line = headers.c_str() + start;
    if (end - start > length && line[length] == ':' &&
        chars::startsWithIgnoringCase(line, headers.c_str() + end, name)) {
      *first = start + length + 1;
      while (*first < end && (headers[*first] == ' ' || headers[*first] == '\t')) ++*first;
      *last = end;
      while (*last > *first && chars::isBlank(headers[*last - 1])) --*last;
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Reads the decimal number at *text and moves past it; false when there is
// none or it does not fit in 64 bits.
bool readNumber(const char** text, unsigned long long* value) {
  if (!std::isdigit(static_cast<unsigned char>(**text))) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtoull(*text, &end, 10);
  *text = end;
  return errno != ERANGE;
}

// Whether header name is absent, or has the value given (in any case).
bool headerAbsentOr(const std::string& headers, const char* name, const char* value) {
  size_t begin = 0, end = 0;
  return !findHeader(headers, name, &begin, &end) ||
         (end - begin == std::strlen(value) &&
          chars::startsWithIgnoringCase(headers.c_str() + begin, headers.c_str() + end, value));
}

// Whether a partial answer holds the whole range asked for, in a form the
// library can read: a Content-Range "bytes first-last/size" that starts at
// offset and ends where the range does, or where the file does when the range
// runs past it, for a file of the size its first answer gave (*total, 0 until
// then, which this sets); numbers the library reads without throwing; a
// body of last - first + 1 bytes; and no encoding. Anything shorter is no
// answer: the library would take the bytes that did not come for zeros, and
// keep the piece in its cache of grid pieces. A 200, a server ignoring the
// range, is refused outright: it holds the file from its start, not the
// range, and has no Content-Range, without which the library cannot open the
// file anyway.
bool answersRange(long status, const std::string& headers, unsigned long long offset,
                  size_t asked, size_t received, unsigned long long* total) {
  size_t begin = 0, end = 0;
  if (status != 206 || !findHeader(headers, "Content-Range", &begin, &end) ||
      !headerAbsentOr(headers, "Content-Encoding", "identity") ||
      !headerAbsentOr(headers, "Transfer-Encoding", "chunked")) {
    return false;
  }
  const char* text = headers.c_str() + begin;
  unsigned long long first = 0, last = 0, size = 0;
  if (!chars::startsWithIgnoringCase(text, headers.c_str() + end, "bytes ")) return false;
  text += 6;
  if (!readNumber(&text, &first) || *text++ != '-' || !readNumber(&text, &last) ||
      *text++ != '/' || !readNumber(&text, &size)) {
    return false;
  }
  if (text != headers.c_str() + end || first != offset || first > last || last >= size ||
      (*total != 0 && size != *total)) {
    return false;
  }
  const unsigned long long whole = std::min<unsigned long long>(asked, size - first);
  if (last - first + 1 != whole || received != whole) return false;
  *total = size;
  return true;
}

// Whether the answer is of the version of url the process first read. The
// library keeps what it read of a remote file for the process (its header,
// the pieces in memory) and reads the rest where it left off: pieces of
// another version, read with the first one's header, sent it past its
// grid's rows (a crash in PROJ 8.2's interpolation).
bool versionRead(const std::string& url, const std::string& headers, unsigned long long total) {
  std::string version = std::to_string(total);
  for (const char* name : {"Last-Modified", "ETag"}) {
    size_t begin = 0, end = 0;
    version += '\n';
    if (findHeader(headers, name, &begin, &end)) version.append(headers, begin, end - begin);
  }
  const auto seen = versions_read.emplace(url, version);
  return seen.second || seen.first->second == version;
}

long millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
}

// Fetches bytes [offset, offset + size) of file's URL into buffer, following
// redirects under the endpoint; the number of bytes that came, or 0 with
// error set.
size_t fetchRange(const Network& network, RemoteFile* file, unsigned long long offset,
                  size_t size, void* buffer, size_t error_max_size, char* error) {
  if (interruptPending()) {
    setError(error, error_max_size, "interrupted");
    return 0;
  }
  CURL* easy = file->easy.get();
  char range[64];
  std::snprintf(range, sizeof range, "%llu-%llu", offset, offset + size - 1);
  Body body = {easy, static_cast<char*>(buffer), size, 0, nullptr};
  char curl_error[CURL_ERROR_SIZE] = "";
  if (curl_easy_setopt(easy, CURLOPT_URL, file->url.c_str()) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_RANGE, range) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, appendHeader) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, &file->headers) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, copyBody) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, curl_error) != CURLE_OK) {
    setError(error, error_max_size, "cannot set up the transfer");
    return 0;
  }

  const auto deadline = std::min(network.call_ends, std::chrono::steady_clock::now() +
                                 std::chrono::milliseconds(kTransferBaseMilliseconds) +
                                 std::chrono::milliseconds(size / kBytesPerMillisecond));
  const char* refused = nullptr;
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string next_url;
  for (int redirects = 0;; ++redirects) {
    const long left = millisecondsLeft(deadline);
    if (left <= 0) {
      result = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    if (curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, left) != CURLE_OK) {
      refused = "cannot set up the transfer";
      break;
    }
    file->headers.clear();
    body.size = 0;
    result = perform(file);
    status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    char* target = nullptr;
    if (result != CURLE_OK || !isRedirect(status) ||
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK ||
        target == nullptr) {
      break;
    }
    if (!network.allows(target, &next_url)) {
      refused = "redirect outside the network endpoint";
      break;
    }
    if (redirects == kMaxRedirects) {
      refused = "too many redirects";
      break;
    }
    if (curl_easy_setopt(easy, CURLOPT_URL, next_url.c_str()) != CURLE_OK) {
      refused = "cannot set up the transfer";
      break;
    }
  }
  // The connection is kept for the file's later ranges, holding no pointer
  // into this call.
  const bool cleared = curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr) == CURLE_OK &&
                       curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr) == CURLE_OK &&
                       curl_easy_setopt(easy, CURLOPT_HEADERDATA, nullptr) == CURLE_OK;
  if (!cleared && refused == nullptr) refused = "cannot reset the transfer";

  if (interruptPending()) {
    setError(error, error_max_size, "interrupted");
    return 0;
  }
  if (refused == nullptr) refused = body.refused;
  if (refused != nullptr) {
    setError(error, error_max_size, refused);
    return 0;
  }
  if (result != CURLE_OK) {
    setError(error, error_max_size, curl_error[0] ? curl_error : curl_easy_strerror(result));
    return 0;
  }
  if (!answersRange(status, file->headers, offset, size, body.size, &file->total)) {
    char message[64];
    std::snprintf(message, sizeof message, "HTTP status %ld, not the range asked for", status);
    setError(error, error_max_size, message);
    return 0;
  }
  if (!versionRead(file->url, file->headers, file->total)) {
    setError(error, error_max_size,
             "the file changed on the server since this session first read it, and the library "
             "keeps what it read of it: restart R to read it anew");
    return 0;
  }
  return body.size;
}

// fetchRange, for a file whose reads have not failed earlier in the call; a
// failure is noted for the rest of the call.
size_t fetchOrFail(Network* network, RemoteFile* file, unsigned long long offset, size_t size,
                   void* buffer, size_t error_max_size, char* error) {
  for (const auto& failed : network->failed_in_call) {
    if (failed.first != file->url) continue;
    setError(error, error_max_size, (failed.second + " (an earlier read of this grid in this call)").c_str());
    return 0;
  }
  const size_t got = fetchRange(*network, file, offset, size, buffer, error_max_size, error);
  if (got == 0) {
    network->failed_in_call.emplace_back(
        file->url, error != nullptr ? std::string(error, std::find(error, error + error_max_size, '\0')) : std::string());
  }
  return got;
}

// Gives file a connection of this process's own, made now when it has
// another's; false when libcurl cannot start one.
bool connectHere(const Network& network, RemoteFile* file) {
  if (file->process == os::forkGeneration() && file->multi && file->easy) return true;
  file->leaveIfInherited();
  file->process = os::forkGeneration();
  file->multi.reset(curl_multi_init());
  file->easy.reset(newConnection(network));
  return file->multi && file->easy;
}

PROJ_NETWORK_HANDLE* openRemote(PJ_CONTEXT*, const char* url, unsigned long long offset,
                                size_t size, void* buffer, size_t* size_read,
                                size_t error_max_size, char* error, void* user_data) noexcept {
  *size_read = 0;
  Network* network = static_cast<Network*>(user_data);
  auto open = [&]() -> PROJ_NETWORK_HANDLE* {
    std::unique_ptr<RemoteFile> file(new RemoteFile());
    if (!network->allows(url, &file->url)) {
      setError(error, error_max_size, "URL outside the network endpoint");
      return nullptr;
    }
    if (!connectHere(*network, file.get())) {
      setError(error, error_max_size, "cannot start a transfer");
      return nullptr;
    }
    const size_t got = fetchOrFail(network, file.get(), offset, size, buffer, error_max_size, error);
    if (got == 0) return nullptr;
    PROJ_NETWORK_HANDLE* handle = reinterpret_cast<PROJ_NETWORK_HANDLE*>(file.get());
    network->open_files[handle] = std::move(file);
    *size_read = got;
    return handle;
  };
  PROJ_NETWORK_HANDLE* handle = guarded<PROJ_NETWORK_HANDLE*>(nullptr, error, error_max_size, open);
  if (handle == nullptr) ++downloads_failed;
  return handle;
}

// A handle the package has closed already (closeLeftovers) is no longer
// among the open files, and is ignored.
void closeRemote(PJ_CONTEXT*, PROJ_NETWORK_HANDLE* handle, void* user_data) noexcept {
  static_cast<Network*>(user_data)->open_files.erase(handle);
}

// The value of the last answer's header name, or null; valid until the next
// lookup on the same file.
const char* headerValue(PJ_CONTEXT*, PROJ_NETWORK_HANDLE* handle, const char* name,
                        void* user_data) noexcept {
  RemoteFile* file = static_cast<Network*>(user_data)->find(handle);
  size_t first = 0, last = 0;
  if (file == nullptr || !findHeader(file->headers, name, &first, &last)) return nullptr;
  return guarded<const char*>(nullptr, nullptr, 0, [&]() {
    file->header_value.assign(file->headers, first, last - first);
    return file->header_value.c_str();
  });
}

size_t readRemote(PJ_CONTEXT*, PROJ_NETWORK_HANDLE* handle, unsigned long long offset,
                  size_t size, void* buffer, size_t error_max_size, char* error,
                  void* user_data) noexcept {
  Network* network = static_cast<Network*>(user_data);
  RemoteFile* file = network->find(handle);
  if (file == nullptr) {
    setError(error, error_max_size, "file already closed");
    return 0;
  }
  const size_t got = guarded<size_t>(0, error, error_max_size, [&]() -> size_t {
    if (!connectHere(*network, file)) {
      setError(error, error_max_size, "cannot start a transfer");
      return 0;
    }
    return fetchOrFail(network, file, offset, size, buffer, error_max_size, error);
  });
  if (got == 0) ++downloads_failed;
  return got;
}

// The certificate bundle the library itself would use: the first of these
// variables that is set.
const char* caBundleFromEnvironment() {
  for (const char* name : {"PROJ_CURL_CA_BUNDLE", "CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr) return value;
  }
  return "";
}

}  // namespace

Network* useOwnNetwork(PJ_CONTEXT* ctx, const char* endpoint) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curl_ready) return nullptr;
  std::unique_ptr<Network> network;
  try {
    network.reset(new Network());
    // An endpoint that cannot be resolved, or has a query, allows nothing.
    if (urls::resolve(endpoint, &network->allowed_prefix) &&
        network->allowed_prefix.find('?') == std::string::npos) {
      if (network->allowed_prefix.back() != '/') network->allowed_prefix += '/';
    } else {
      network->allowed_prefix.clear();
    }
    network->ca_bundle = caBundleFromEnvironment();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!proj_context_set_network_callbacks(ctx, openRemote, closeRemote, headerValue,
                                          readRemote, network.get())) {
    return nullptr;
  }
  proj_context_set_enable_network(ctx, 1);
  return network.release();
}

unsigned long long downloadsFailed() { return downloads_failed; }

std::string failedInCall(const Network* network) {
  std::string failed;
  if (network == nullptr) return failed;
  for (const auto& entry : network->failed_in_call) {
    if (!failed.empty()) failed += "; ";
    failed += entry.first + ": " + entry.second;
  }
  return failed;
}

void startCall(Network* network) {
  if (network == nullptr) return;
  network->call_ends = std::chrono::steady_clock::now() + std::chrono::seconds(kCallSeconds);
  network->failed_in_call.clear();
}

void closeLeftovers(Network* network) {
  if (network != nullptr) network->open_files.clear();
}

void releaseNetwork(Network* network) { delete network; }

}  // namespace pjclassic

#else

namespace pjclassic {

struct Network {};

Network* useOwnNetwork(PJ_CONTEXT*, const char*) { return nullptr; }

void startCall(Network*) {}

unsigned long long downloadsFailed() { return 0; }

std::string failedInCall(const Network*) { return std::string(); }

void closeLeftovers(Network*) {}

void releaseNetwork(Network*) {}

}  // namespace pjclassic

#endif
