# With PROJ_NETWORK=ON the library downloads grids it cannot find locally.
# An endpoint that accepts a connection and never answers must neither hang
# R nor deafen it to Ctrl-C. The endpoint here is a listener on 127.0.0.1 in
# a child process that never writes a byte.

# The grid named here exists nowhere, so the library asks the endpoint for it.
remote_grid <- "+proj=longlat +ellps=GRS80 +nadgrids=cartex_nonesuch.tif"

# Whether this build fetches grids: PROJ 7 or later, and libcurl linked in.
network_built <- function() {
  version <- suppressWarnings(system2("pkg-config", c("--modversion", "proj"),
                                      stdout = TRUE, stderr = FALSE))
  so <- file.path(system.file("libs", package = "Cartex"), "Cartex.so")
  length(version) == 1 && numeric_version(version) >= "7" && file.exists(so) &&
    length(grepRaw("curl_multi_wait", readBin(so, "raw", file.size(so)))) > 0
}

# Starts the listener; it writes its port to a file, then "connected" to
# another once a client has connected, and ends after 90 seconds at most.
# It is stopped when the calling test ends.
silent_listener <- function(env = parent.frame()) {
  folder <- tempfile("listener")
  dir.create(folder)
  files <- file.path(folder, c("port", "connected", "pid"))
  run_child_r(c(
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files[3])),
    "for (i in 1:50) {",
    "  port <- sample(20000:60000, 1)",
    "  server <- tryCatch(serverSocket(port), error = function(e) NULL)",
    "  if (!is.null(server)) break",
    "}",
    sprintf("writeLines(as.character(port), %s)", deparse(files[1])),
    "client <- tryCatch(socketAccept(server, timeout = 90), error = function(e) NULL)",
    sprintf("if (!is.null(client)) writeLines('yes', %s)", deparse(files[2])),
    "Sys.sleep(90)"
  ), wait = FALSE)
  for (i in 1:200) if (file.exists(files[1]) && length(readLines(files[1])) == 1) break else Sys.sleep(0.05)
  pid <- as.integer(readLines(files[3]))
  withr::defer(tools::pskill(pid), envir = env)
  list(port = as.integer(readLines(files[1])), connected = function() file.exists(files[2]))
}

network_env <- function(listener, writable) {
  c("PROJ_NETWORK=ON", sprintf("PROJ_NETWORK_ENDPOINT=http://127.0.0.1:%d", listener$port),
    paste0("PROJ_USER_WRITABLE_DIRECTORY=", writable))
}

test_that("a silent endpoint costs a bounded wait, never a hang", {
  skip_on_cran()
  listener <- silent_listener()
  writable <- tempfile("writable")
  dir.create(writable)
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("r <- pjtransform3(9, 45, %s, %s)", deparse(remote_grid), deparse(wgs84)),
    "cat(r, '\\n')"
  ), network_env(listener, writable), timeout = 120)
  expect_identical(child$status, 0L)
  expect_identical(child$stdout, "Inf Inf ")
  expect_identical(listener$connected(), network_built())
})

test_that("Ctrl-C stops a download at once, and the next call is right", {
  skip_on_cran()
  skip_if_not(network_built(), "this build does not fetch grids (PROJ 6, or no libcurl)")
  listener <- silent_listener()
  writable <- tempfile("writable")
  dir.create(writable)
  folder <- tempfile("interrupt")
  dir.create(folder)
  ready <- file.path(folder, "ready")
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(ready)),
    sprintf("r <- tryCatch(pjtransform3(9, 45, %s, %s), interrupt = function(e) 'interrupted')",
            deparse(remote_grid), deparse(wgs84)),
    "cat(if (identical(r, 'interrupted')) r else 'finished', '\\n')",
    sprintf("cat(sprintf('%%.3f', pjtransform3(9, 45, %s, %s)), '\\n')", deparse(wgs84), deparse(utm32))
  ), network_env(listener, writable), wait = FALSE)
  for (i in 1:600) if (listener$connected()) break else Sys.sleep(0.05)
  expect_true(listener$connected())
  Sys.sleep(0.5)
  signalled <- Sys.time()
  tools::pskill(as.integer(readLines(ready)), tools::SIGINT)
  for (i in 1:600) if (length(readLines(child$stdout, warn = FALSE)) == 2) break else Sys.sleep(0.02)
  # Generous: the transfer would give up by itself after 10 seconds.
  expect_lt(as.numeric(Sys.time() - signalled, units = "secs"), 5)
  expected <- sprintf("%.3f", pjtransform3(9, 45, wgs84, utm32))
  expect_identical(readLines(child$stdout), c("interrupted ", paste(c(expected, ""), collapse = " ")))
  expect_identical(unique(c(readLines(child$stderr), "")), "")
})

test_that("without PROJ_NETWORK=ON nothing is fetched", {
  skip_on_cran()
  listener <- silent_listener()
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("cat(pjtransform3(9, 45, %s, %s), '\\n')", deparse(remote_grid), deparse(wgs84))
  ), c("PROJ_NETWORK=OFF", sprintf("PROJ_NETWORK_ENDPOINT=http://127.0.0.1:%d", listener$port)),
  timeout = 60)
  expect_identical(child$stdout, "Inf Inf ")
  Sys.sleep(0.2)
  expect_false(listener$connected())
})

test_that("a network another package turned on in the shared context fetches nothing", {
  skip_on_cran()
  skip_if(Sys.which("pkg-config") == "", "pkg-config is not installed")
  listener <- silent_listener()
  code <- c(
    "#include <Rcpp.h>",
    "#include <proj.h>",
    "// [[Rcpp::export]]",
    "bool shareNetwork(std::string url) {",
    "#if PROJ_VERSION_MAJOR >= 7",
    "  proj_context_set_url_endpoint(PJ_DEFAULT_CTX, url.c_str());",
    "  return proj_context_set_enable_network(PJ_DEFAULT_CTX, 1);",
    "#else",
    "  return false;",
    "#endif",
    "}")
  flags <- c(paste0("PKG_CPPFLAGS=", shQuote(system2("pkg-config", c("--cflags", "proj"), stdout = TRUE))),
             paste0("PKG_LIBS=", shQuote(system2("pkg-config", c("--libs", "proj"), stdout = TRUE))))
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("Rcpp::sourceCpp(code = %s, cacheDir = %s)", deparse(paste(code, collapse = "\n")),
            deparse(tempfile("probe"))),
    sprintf("cat(shareNetwork('http://127.0.0.1:%d'), '\\n')", listener$port),
    sprintf("cat(pjtransform3(9, 45, %s, %s), '\\n')", deparse(remote_grid), deparse(wgs84))
  ), flags, timeout = 120)
  # PROJ's own downloads set no timeout: had they been used, the call would
  # still be waiting when the child is stopped.
  skip_if(identical(child$stdout[1], "FALSE "), "the library has no network of its own")
  expect_identical(child$stdout, c("TRUE ", "Inf Inf "))
  Sys.sleep(0.2)
  expect_false(listener$connected())
})
