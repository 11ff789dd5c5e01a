# Cartex works in a library context of its own: the shared default context,
# which other packages set up and use, is left exactly as they set it.

probe_code <- '
#include <Rcpp.h>
#include <proj.h>

static int messages = 0;
static void countMessage(void*, int, const char*) { ++messages; }

// [[Rcpp::export]]
void probeSetUp() {
  proj_log_level(PJ_DEFAULT_CTX, PJ_LOG_DEBUG);
  proj_log_func(PJ_DEFAULT_CTX, nullptr, countMessage);
  proj_context_use_proj4_init_rules(PJ_DEFAULT_CTX, 0);
}

// [[Rcpp::export]]
int probeMessages() { return messages; }

// Makes the shared context look for a file in its data folders.
// [[Rcpp::export]]
void probeSearch() { proj_destroy(proj_create(PJ_DEFAULT_CTX, "+init=cartexnone:1 +type=crs")); }

static const char* wrongFile(PJ_CONTEXT*, const char*, void*) { return "/nonesuch/file"; }

// Sets the shared context up as another package might, or back (db empty).
// [[Rcpp::export]]
bool probeConfigure(std::string db, std::string folder) {
  const char* paths[] = {folder.c_str()};
  const bool set = !db.empty();
  proj_context_set_search_paths(PJ_DEFAULT_CTX, set ? 1 : 0, set ? paths : nullptr);
  proj_context_set_file_finder(PJ_DEFAULT_CTX, set ? wrongFile : nullptr, nullptr);
  const bool ok = proj_context_set_database_path(PJ_DEFAULT_CTX, set ? db.c_str() : nullptr,
                                                 nullptr, nullptr);
#if PROJ_VERSION_MAJOR >= 7
  proj_context_set_enable_network(PJ_DEFAULT_CTX, set);
  proj_context_set_url_endpoint(PJ_DEFAULT_CTX, set ? "http://127.0.0.1:9" : "https://cdn.proj.org");
#endif
  return ok;
}

// Uses a grid as another package would: found through the shared context,
// on its own search path, at one point; whether it was applied.
// [[Rcpp::export]]
bool probeUseGrid(std::string folder, std::string data, std::string definition) {
  const char* paths[] = {folder.c_str(), data.c_str()};
  proj_context_set_search_paths(PJ_DEFAULT_CTX, 2, paths);
  PJ* src = proj_create(PJ_DEFAULT_CTX, "+proj=longlat +datum=WGS84 +type=crs");
  PJ* dst = proj_create(PJ_DEFAULT_CTX, definition.c_str());
  PJ* op = src && dst ? proj_create_crs_to_crs_from_pj(PJ_DEFAULT_CTX, src, dst, nullptr, nullptr)
                      : nullptr;
  PJ_COORD point = proj_coord(8, 50, 0, 0);
  const bool applied = op && proj_trans(op, PJ_FWD, point).xy.x > 8;
  proj_destroy(op);
  proj_destroy(dst);
  proj_destroy(src);
  proj_context_set_search_paths(PJ_DEFAULT_CTX, 0, nullptr);
  return applied;
}

// Sets up a system from a definition as another package would, in the shared
// context with its own search path (none when folder is empty).
// [[Rcpp::export]]
bool probeReads(std::string folder, std::string definition) {
  const char* paths[] = {folder.c_str()};
  proj_context_set_search_paths(PJ_DEFAULT_CTX, folder.empty() ? 0 : 1, paths);
  PJ* crs = proj_create(PJ_DEFAULT_CTX, definition.c_str());
  proj_destroy(crs);
  proj_context_set_search_paths(PJ_DEFAULT_CTX, 0, nullptr);
  return crs != nullptr;
}

// [[Rcpp::export]]
Rcpp::List probeState() {
  const int before = messages;
  proj_destroy(proj_create(PJ_DEFAULT_CTX, "+proj=nonesuch +type=crs"));
  return Rcpp::List::create(
      Rcpp::Named("level") = static_cast<int>(proj_log_level(PJ_DEFAULT_CTX, PJ_LOG_TELL)),
      Rcpp::Named("rules") = Rcpp::IntegerVector::create(
          proj_context_get_use_proj4_init_rules(PJ_DEFAULT_CTX, 0),
          proj_context_get_use_proj4_init_rules(PJ_DEFAULT_CTX, 1)),
      Rcpp::Named("heard") = messages - before);
}
'

# Built once, for every test that needs it.
probe_cache <- tempfile("probe")

# The probe compiled against the system's PROJ (built once, then loaded from
# the cache); the build settings last until the calling test ends.
load_probe <- function(envir = parent.frame()) {
  withr::local_envvar(proj_probe_flags(), .local_envir = envir)
  probe <- new.env()
  Rcpp::sourceCpp(code = probe_code, env = probe, cacheDir = probe_cache)
  probe
}

test_that("the shared context keeps its log level, logger and init rules", {
  skip_on_cran()
  skip_if(.Platform$OS.type == "windows",
          "Rtools' PROJ is static: a probe linked against it has a shared context of its own")
  withr::local_envvar(PROJ_USE_PROJ4_INIT_RULES = NA)
  probe <- load_probe()
  probe$probeSetUp()

  heard_before <- probe$probeMessages()
  expect_false(pjcheckcrs("+proj=nonesuch"))
  expect_false(pjcheckcrs("+init=nonesuch:1"))
  expect_identical(dim(pjtransform3(c(9, 9), c(45, 91), wgs84, utm32)), c(2L, 2L))
  expect_identical(probe$probeMessages(), heard_before)
  # Read with the legacy rules although the shared context is set against
  # them. (For +init=epsg: the library itself looks for an "epsg" file in a
  # context copied from the shared one, whose logger may hear that search.)
  expect_true(pjcheckcrs("+init=epsg:4326"))

  state <- probe$probeState()
  expect_identical(state$level, 2L)  # PJ_LOG_DEBUG, as the probe left it
  expect_identical(state$rules, c(0L, 0L))
  expect_gt(state$heard, 0)
})

test_that("a context made after another package set up the shared one keeps none of it", {
  skip_on_cran()
  proj_data <- needs_proj_data()
  probe <- load_probe()
  # A copy of proj.db, opened by the shared context and then removed: a
  # context that took the shared one's database path would find none.
  db <- tempfile(fileext = ".db")
  file.copy(file.path(proj_data, "proj.db"), db)
  empty <- tempfile("empty")
  dir.create(empty)
  expect_true(probe$probeConfigure(db, empty))
  withr::defer(probe$probeConfigure("", ""))
  unlink(db)
  # A setting that differs from the last call's gets a context made afresh.
  withr::local_envvar(PROJ_NETWORK = paste0("off-", Sys.getpid()))
  expect_true(pjcheckcrs("+init=epsg:4326"))
  expect_true(pjcheckcrs("+init=epsg:32632"))
  expect_identical(dim(pjtransform3(9, 45, wgs84, utm32)), c(1L, 2L))
})

test_that("PROJ_DATA is read anew although the shared context read it before", {
  skip_on_cran()
  proj_data <- needs_proj_data()
  withr::local_envvar(PROJ_DATA = proj_data, PROJ_LIB = proj_data)
  probe <- load_probe()
  probe$probeSearch()  # the shared context keeps the PROJ_DATA it read
  expect_true(pjcheckcrs("+init=epsg:4326"))
  empty <- tempfile("empty")
  dir.create(empty)
  Sys.setenv(PROJ_DATA = empty, PROJ_LIB = empty)
  expect_false(pjcheckcrs("+init=epsg:4326"))
})

# The shared context keeps the PROJ_DATA it first reads for the process, and
# every context is made from a copy of it: Cartex's own questions to it must
# not leave a folder there that the environment stops naming.
test_that("a data folder no longer named is not searched after pjlibrary() or pjexplain()", {
  skip_on_cran()
  proj_data <- needs_proj_data()
  fresh <- run_child_r(c("library(Cartex)", "cat(pjcheckcrs('+init=epsg:4326'))"), c("PROJ_DATA=", "PROJ_LIB="))
  skip_if(!identical(fresh$stdout, "TRUE"), "PROJ finds no proj.db of its own")
  for (asked in c("pjlibrary", "pjexplain")) {
    folder <- new_folder("named")
    file.copy(file.path(proj_data, "proj.db"), folder)
    write_ctable2(file.path(folder, "cartexnamed.ct2"))
    withr::with_envvar(c(PROJ_DATA = folder, PROJ_LIB = folder), {
      expect_true(pjcheckcrs("+init=epsg:4326"))
      if (asked == "pjlibrary") pjlibrary() else pjexplain("+proj=longlat +ellps=GRS80 +nadgrids=cartexnamed.ct2", wgs84, 8, 50)
    })
    unlink(file.path(folder, "proj.db"))
    withr::with_envvar(c(PROJ_DATA = NA, PROJ_LIB = NA), expect_true(pjcheckcrs("+init=epsg:4326"), label = asked))
  }
})

test_that("a database that appears, goes or comes back in a data folder is seen at the next call", {
  proj_data <- needs_proj_data()
  folder <- tempfile("data")
  dir.create(folder)
  use_data_folders(folder)
  expect_false(pjcheckcrs("+init=epsg:31467"))
  files <- file.path(proj_data, c("proj.db", "proj.ini"))
  file.copy(files[file.exists(files)], folder)
  expect_true(pjcheckcrs("+init=epsg:31467"))
  database <- file.path(folder, "proj.db")
  file.rename(database, paste0(database, ".away"))
  expect_false(pjcheckcrs("+init=epsg:31467"))
  file.rename(paste0(database, ".away"), database)
  expect_true(pjcheckcrs("+init=epsg:31467"))
})

test_that("a database rewritten in place is read as it is now", {
  proj_data <- needs_proj_data()
  folder <- tempfile("data")
  dir.create(folder)
  files <- file.path(proj_data, c("proj.db", "proj.ini"))
  file.copy(files[file.exists(files)], folder)
  use_data_folders(folder)
  database <- file.path(folder, "proj.db")
  contents <- readBin(database, "raw", file.size(database))
  from_database <- function() pjtransform3(8.5, 47.4, "+init=epsg:4326", "+init=epsg:31467")
  before <- from_database()
  damaged <- list(emptied = raw(0), not_a_database = replace(contents, 1:16, as.raw(0xff)))
  for (bytes in damaged) {
    writeBin(bytes, database)
    expect_false(pjcheckcrs("+init=epsg:31467"))
    expect_identical(from_database(), matrix(0, 1, 1))
    writeBin(contents, database)
    expect_true(pjcheckcrs("+init=epsg:31467"))
    expect_identical(from_database(), before)
  }
})

test_that("a grid that only another package's search path finds is no grid for Cartex", {
  skip_on_cran()
  proj_data <- needs_proj_data()
  probe <- load_probe()
  folder <- tempfile("grids")
  dir.create(folder)
  write_ctable2(file.path(folder, "cartexother.ct2"))
  definition <- "+proj=longlat +ellps=GRS80 +nadgrids=cartexother.ct2 +type=crs"
  expect_true(probe$probeUseGrid(folder, proj_data, definition))
  expect_identical(pjtransform3(c(8, 13), c(50, 54), wgs84, sub(" +type=crs", "", definition, fixed = TRUE)),
                   matrix(Inf, 2, 2))
})

test_that("+init= entries read by another package or by Cartex stay with who read them", {
  skip_on_cran()
  probe <- load_probe()
  theirs <- tempfile("theirs")
  mine <- tempfile("mine")
  dir.create(theirs)
  dir.create(mine)
  write_init(file.path(theirs, "cartextheirs"))
  write_init(file.path(mine, "cartexmine"))
  expect_true(probe$probeReads(theirs, "+init=cartextheirs:home +type=crs"))
  expect_false(pjcheckcrs("+init=cartextheirs:home"))
  use_data_folders(c(mine, needs_proj_data()))
  expect_true(pjcheckcrs("+init=cartexmine:home"))
  expect_false(probe$probeReads(theirs, "+init=cartexmine:home +type=crs"))
})

# Lines a bad point makes the library print, in Cartex and in cs2cs.
printed_lines <- function(value) {
  env <- paste0("PROJ_DEBUG=", shQuote(value))
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("invisible(pjtransform3(c(9, 9), c(91, 95), %s, %s))", deparse(wgs84), deparse(utm32)),
    "invisible(pjcheckcrs('+proj=nonesuch'))"
  ), env, timeout = 60)
  out <- tempfile()
  env <- c(env, cs2cs_env())
  system2("sh", c("-c", shQuote(sprintf(
    "printf '9 91\\n9 95\\n' | cs2cs %s +to %s; cs2cs +proj=nonesuch +to %s </dev/null",
    wgs84, utm32, utm32))), stdout = FALSE, stderr = out, env = env)
  c(cartex = length(child$stderr), cs2cs = length(readLines(out, warn = FALSE)))
}

test_that("with any PROJ_DEBUG Cartex prints no more than cs2cs", {
  skip_on_cran()
  skip_if(Sys.which("cs2cs") == "", "cs2cs is not installed")
  for (value in c("", "OFF", "off", "word", "0", "1", "ON", "-1", "+2", " 2", "99")) {
    lines <- printed_lines(value)
    expect_lte(lines[["cartex"]], lines[["cs2cs"]], label = sprintf("PROJ_DEBUG='%s'", value))
  }
  # Levels that ask for errors get them.
  expect_gt(printed_lines("3")[["cartex"]], 0)
})

test_that("PROJ_DEBUG is read anew when it changes", {
  withr::local_envvar(PROJ_DEBUG = "3")
  heard <- capture.output(invisible(pjcheckcrs("+proj=nonesuch")), type = "message")
  expect_gt(length(heard), 0)
  Sys.unsetenv("PROJ_DEBUG")
  expect_identical(capture.output(invisible(pjcheckcrs("+proj=nonesuch")), type = "message"), character(0))
})

test_that("without proj.db the answers come silently, and PROJ_DEBUG makes the library speak", {
  empty <- tempfile("noprojdb")
  dir.create(empty)
  code <- c(
    "library(Cartex)",
    "cat(pjcheckcrs('+init=epsg:4326'), pjcheckcrs('+proj=nonesuch'), '\\n')",
    sprintf("r <- pjtransform3(9, 45, %s, %s)", deparse(wgs84), deparse(utm32)),
    "cat(identical(r, matrix(0, 1, 1)) || identical(dim(r), c(1L, 2L)), '\\n')"
  )
  silent <- run_child_r(code, data_env(empty),
                        timeout = 60)
  expect_identical(silent$stdout, c("FALSE FALSE ", "TRUE "))
  expect_identical(silent$stderr, character(0))

  spoken <- run_child_r(code, "PROJ_DEBUG=2", timeout = 60)
  expect_identical(spoken$stdout, c("TRUE FALSE ", "TRUE "))
  expect_true(any(grepl("nonesuch|[Uu]nknown projection", spoken$stderr)))
})

test_that("the package unloads and loads again", {
  child <- run_child_r(c(
    "library(Cartex)",
    "a <- pjtransform3(9, 45, '+proj=longlat +datum=WGS84', '+proj=utm +zone=32 +datum=WGS84')",
    "unloadNamespace('Cartex')",
    "cat(!'Cartex' %in% names(getLoadedDLLs()), '\\n')",
    "library(Cartex)",
    "b <- pjtransform3(9, 45, '+proj=longlat +datum=WGS84', '+proj=utm +zone=32 +datum=WGS84')",
    "cat(identical(a, b), '\\n')"
  ), timeout = 60)
  expect_identical(child$stdout, c("TRUE ", "TRUE "))
  expect_identical(child$stderr, character(0))
})
