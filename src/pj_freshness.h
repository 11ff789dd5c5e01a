// Whether the bridge's context, and every set-up made in it, is still what a
// fresh process would make: the one test behind both the cache of set-ups
// and a context kept with the cache off.
//
// What it keeps, for the context's lifetime (from recordEnvironment to
// forgetPaths): the environment entries the context was made from, and every
// path the library looked at to read (through the bridge's file access, or
// its database), with what each named then. A path is watched where the
// system tells of every change to it (src/os.h), and looked at (one stat) at
// every question otherwise: a path through a link, one on a file system that
// does not report every change, every path where the system offers no watch,
// and all of them after events were lost, mounts changed, the working folder
// changed, or in the child of a fork.
#ifndef CARTEX_PJ_FRESHNESS_H
#define CARTEX_PJ_FRESHNESS_H

#include "os.h"

namespace pjclassic {

// Keeps the environment's entries that a context made now reads (PROJ's own
// variables, where it finds certificates and the user's folder), as they are.
void recordEnvironment();

// Notes that the library looked at path to read it, or will (its database,
// which SQLite opens), and what path names now. opened, when not null, is
// what the file the library opened there is: a path that names another file
// by the time it is watched counts as changed.
void noteLookedAt(const char* path, const os::FileState* opened = nullptr) noexcept;

// Whether the environment entries recorded hold what they held, and every
// path noted still names what it named, as far as what the library reads of
// it: a file found is the same file, unchanged; a path found missing is
// still missing. Once false, false until forgetPaths().
bool recordHolds();

// Forgets the paths noted, for a context made afresh.
void forgetPaths();

}  // namespace pjclassic

#endif
