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

test_that("the shared context keeps its log level, logger and init rules", {
  skip_on_cran()
  skip_if(.Platform$OS.type == "windows",
          "Rtools' PROJ is static: a probe linked against it has a shared context of its own")
  skip_if(Sys.which("pkg-config") == "", "pkg-config is not installed")
  withr::local_envvar(
    PKG_CPPFLAGS = system2("pkg-config", c("--cflags", "proj"), stdout = TRUE),
    PKG_LIBS = system2("pkg-config", c("--libs", "proj"), stdout = TRUE),
    PROJ_USE_PROJ4_INIT_RULES = NA
  )
  probe <- new.env()
  Rcpp::sourceCpp(code = probe_code, env = probe, cacheDir = tempfile("probe"))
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

test_that("without proj.db the answers come silently, and PROJ_DEBUG makes the library speak", {
  empty <- tempfile("noprojdb")
  dir.create(empty)
  code <- c(
    "library(Cartex)",
    "cat(pjcheckcrs('+init=epsg:4326'), pjcheckcrs('+proj=nonesuch'), '\\n')",
    sprintf("r <- pjtransform3(9, 45, %s, %s)", deparse(wgs84), deparse(utm32)),
    "cat(identical(r, matrix(0, 1, 1)) || identical(dim(r), c(1L, 2L)), '\\n')"
  )
  silent <- run_child_r(code, c(paste0("PROJ_DATA=", empty), paste0("PROJ_LIB=", empty)),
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
