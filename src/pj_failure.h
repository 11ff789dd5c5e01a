// Why the bridge last refused a definition or failed a transformation, noted
// where it decides, for pjexplain to read. Only the ways to a failure note
// anything, so a call that succeeds pays nothing for the record.
#ifndef CARTEX_PJ_FAILURE_H
#define CARTEX_PJ_FAILURE_H

#include <proj.h>

#include <string>

namespace pjclassic {

// Notes why the call is failing, replacing the earlier note: each failure is
// noted once, where it is decided, and the callers it returns through add
// nothing.
void noteFailure(const std::string& why);

// Notes why, followed by the library's text for its error number error in
// ctx when it has one, and its own words (withLibraryWords).
void noteFailure(const std::string& why, PJ_CONTEXT* ctx, int error);

// Forgets the note and the library's words, before a call whose failure is
// to be explained.
void clearFailure();

// Keeps a message the library logged at its error level, for the failure
// being noted; at most a few, the first kept.
void hearLibrary(const char* message) noexcept;

// reason, followed by what the library logged at its error level since
// clearFailure, as "(PROJ: ...)"; reason alone when it logged nothing.
std::string withLibraryWords(const std::string& reason);

// The note since the last clearFailure; empty when nothing failed.
const std::string& lastFailure();

// The library's text for its error number error in ctx (its errno after a
// failed call); empty for 0.
std::string errorText(PJ_CONTEXT* ctx, int error);

}  // namespace pjclassic

#endif
