/*
 * Keeps a single failure note for the whole process, each new one overwriting the last, and words
 * the library's error numbers for it.
 */
#include "pj_failure.h"

#include "proj_version.h"

namespace pjclassic {

namespace {

std::string last_failure;

}  // namespace

void noteFailure(const std::string& why) { last_failure = why; }

void noteFailure(const std::string& why, PJ_CONTEXT* ctx, int error) {
  const std::string text = errorText(ctx, error);
  // Error 0 gives no text, so why then stands without a colon.
  last_failure = text.empty() ? why : why + ": " + text;
}

void clearFailure() { last_failure.clear(); }

// Refers to the live note, which later calls change; copy it to keep it.
const std::string& lastFailure() { return last_failure; }

std::string errorText(PJ_CONTEXT* ctx, int error) {
  if (error == 0) return std::string();
#if CARTEX_PROJ_AT_LEAST(8, 0)
  const char* text = proj_context_errno_string(ctx, error);
#else
  (void)ctx;
  const char* text = proj_errno_string(error);
#endif
  // A std::string cannot be built from null, so an unknown number 42 reads "error 42".
  return text != nullptr ? text : "error " + std::to_string(error);
}

}  // namespace pjclassic
