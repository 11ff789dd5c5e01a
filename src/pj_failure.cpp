#include "pj_failure.h"

#include <algorithm>
#include <cstring>

#include "proj_quirks.h"

namespace pjclassic {

namespace {

std::string last_failure;

// The library's messages since clearFailure: a failure logs one or two, and
// a batch of failing points could log one each.
const size_t kWordsKept = 4;
const size_t kWordLength = 400;
std::string library_words[kWordsKept];
size_t words_heard = 0;

// Skips what the library puts before its message: the function that logged
// it ("proj_create: ") and the error's number and text, which the note gives
// already ("Error 1027 (Invalid value for an argument): ").
const char* messageProper(const char* message) {
  const char* colon = std::strstr(message, ": ");
  if (colon != nullptr && std::strncmp(message, "proj_", 5) == 0 &&
      std::strcspn(message, " :") == static_cast<size_t>(colon - message)) {
    message = colon + 2;
  }
  if (std::strncmp(message, "Error ", 6) == 0) {
    const char* end = std::strstr(message, "): ");
    if (end != nullptr) message = end + 3;
  }
  return message;
}

}  // namespace

void noteFailure(const std::string& why) { last_failure = why; }

void noteFailure(const std::string& why, PJ_CONTEXT* ctx, int error) {
  const std::string text = errorText(ctx, error);
  last_failure = withLibraryWords(text.empty() ? why : why + ": " + text);
}

void clearFailure() {
  last_failure.clear();
  words_heard = 0;
}

void hearLibrary(const char* message) noexcept {
  if (message == nullptr || words_heard == kWordsKept) return;
  const char* proper = messageProper(message);
  const size_t length = std::min(std::strlen(proper), kWordLength);
  for (size_t i = 0; i < words_heard; ++i) {
    if (library_words[i].compare(0, std::string::npos, proper, length) == 0) return;
  }
  try {
    library_words[words_heard].assign(proper, length);
    ++words_heard;
  } catch (...) {
  }
}

std::string withLibraryWords(const std::string& reason) {
  if (words_heard == 0) return reason;
  std::string text = reason + " (PROJ: ";
  for (size_t i = 0; i < words_heard; ++i) {
    if (i > 0) text += "; ";
    text += library_words[i];
  }
  return text + ")";
}

// Refers to the live note, which later calls change; copy it to keep it.
const std::string& lastFailure() { return last_failure; }

std::string errorText(PJ_CONTEXT* ctx, int error) {
  if (error == 0) return std::string();
#if CARTEX_PROJ_HAS_ERROR_CODES
  const char* text = proj_context_errno_string(ctx, error);
#else
  (void)ctx;
  const char* text = proj_errno_string(error);
#endif
  return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace pjclassic
