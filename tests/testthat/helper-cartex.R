wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"
merc <- "+proj=merc +datum=WGS84"

# Runs R code in a fresh R process that loads this library path, so that what
# the library writes to standard error, or a signal, can be watched from here.
# The path comes through R_LIBS, or with libs_in_session set through a first
# line .libPaths(...), as a user who sets it in the session has it.
# Returns the exit status and the lines written to standard output and error;
# a child still running after timeout seconds is stopped (status 124).
# The child's own temporary folder is made inside this session's, so that a
# child ended by a signal (the servers, a child that hangs), which cannot
# remove it, leaves nothing once this session ends.
run_child_r <- function(code, env = character(), wait = TRUE, timeout = 0,
                        libs_in_session = FALSE) {
  script <- tempfile(fileext = ".R")
  out <- tempfile()
  err <- tempfile()
  child_tmp <- tempfile("child")
  dir.create(child_tmp)
  env <- c(paste0("TMPDIR=", child_tmp), env)
  if (libs_in_session) {
    code <- c(sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")), code)
    env <- c("R_LIBS=", "R_LIBS_USER=", "R_LIBS_SITE=", env)
  } else {
    env <- c(paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)), env)
  }
  writeLines(code, script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = out, stderr = err, env = env, wait = wait, timeout = timeout)
  if (!wait) return(list(stdout = out, stderr = err))
  list(status = status, stdout = readLines(out, warn = FALSE), stderr = readLines(err, warn = FALSE))
}

# Polls condition() every `every` seconds until it is TRUE or timeout seconds
# have passed; whether it became TRUE.
wait_for <- function(condition, timeout, every = 0.05) {
  end <- Sys.time() + timeout
  repeat {
    if (isTRUE(condition())) return(TRUE)
    if (Sys.time() >= end) return(FALSE)
    Sys.sleep(every)
  }
}

# Runs code in a child R process (as run_child_r does) and interrupts it: the
# code calls ready() where it wants the signal, and once it has and when() is
# TRUE as well, SIGINT is sent settle seconds later. Waits up to timeout
# seconds for the child to finish its code, and kills it if it has not.
# Returns what it printed, whether it was signalled, and the seconds from the
# signal to the end of its code (NA when it was not signalled or did not end).
interrupt_child_r <- function(code, env = character(), when = function() TRUE,
                              settle = 0.5, timeout = 30) {
  folder <- tempfile("interrupt")
  dir.create(folder)
  files <- file.path(folder, c("pid", "ready", "done"))
  child <- run_child_r(c(
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files[1])),
    sprintf("ready <- function() invisible(file.create(%s))", deparse(files[2])),
    code,
    sprintf("flush(stdout()); invisible(file.create(%s))", deparse(files[3]))
  ), env, wait = FALSE)
  started <- wait_for(function() file.exists(files[1]) && length(readLines(files[1])) == 1, timeout)
  if (!started) stop("the child R process did not start")
  pid <- as.integer(readLines(files[1]))
  # A child that stopped early may stay a zombie where nothing reaps orphans,
  # so its end is the marker, or its absence from the process table.
  ended <- function() file.exists(files[3]) || !tools::pskill(pid, 0L)
  on.exit(if (!ended()) tools::pskill(pid, tools::SIGKILL))
  signalled <- wait_for(function() file.exists(files[2]) && isTRUE(when()), timeout)
  seconds <- NA_real_
  if (signalled) {
    Sys.sleep(settle)
    sent <- Sys.time()
    tools::pskill(pid, tools::SIGINT)
    if (wait_for(ended, timeout, every = 0.02)) seconds <- as.numeric(Sys.time() - sent, units = "secs")
  }
  list(stdout = readLines(child$stdout, warn = FALSE), stderr = readLines(child$stderr, warn = FALSE),
       signalled = signalled, seconds = seconds)
}

# Child code for interrupt_child_r: after setup, it runs call (R code) until
# interrupted, says whether it was, then makes one ordinary transformation.
interruptible <- function(call, setup = character()) {
  c("library(Cartex)", setup, "ready()",
    sprintf("r <- tryCatch(%s, interrupt = function(e) 'interrupted')", call),
    "cat(if (identical(r, 'interrupted')) r else 'finished', '\\n')",
    sprintf("cat(sprintf('%%.3f', pjtransform3(9, 45, %s, %s)), '\\n')", deparse(wgs84), deparse(utm32)))
}

# That the child of interruptible() was interrupted in its call, then
# transformed as this session does, and printed nothing but the blank line
# with which R answers an interrupt.
expect_interrupted <- function(child, label = NULL) {
  expect_true(child$signalled, label = label)
  expected <- sprintf("%.3f", pjtransform3(9, 45, wgs84, utm32))
  expect_identical(child$stdout, c("interrupted ", paste(c(expected, ""), collapse = " ")),
                   label = label)
  expect_identical(unique(c(child$stderr, "")), "", label = label)
}

# A new empty folder under the session's temporary folder.
new_folder <- function(prefix) {
  folder <- tempfile(prefix)
  dir.create(folder)
  folder
}

# The folder of the system's PROJ support files, skipping the calling test
# when there is none.
needs_proj_data <- function() {
  proj_data <- system_proj_data()
  skip_if(proj_data == "", "the system's PROJ support files were not found")
  proj_data
}

# PROJ's data variables naming folders (PROJ_DATA, and PROJ_LIB, which
# releases before 9.1 read): for a child's environment, or set until the
# calling test ends.
data_env <- function(folders) {
  path <- paste(folders, collapse = .Platform$path.sep)
  c(paste0("PROJ_DATA=", path), paste0("PROJ_LIB=", path))
}
use_data_folders <- function(folders, envir = parent.frame()) {
  path <- paste(folders, collapse = .Platform$path.sep)
  withr::local_envvar(PROJ_DATA = path, PROJ_LIB = path, .local_envir = envir)
}

# The folder of the system's PROJ support files (where proj.db lives), or "".
system_proj_data <- function() {
  candidates <- c(strsplit(Sys.getenv("PROJ_DATA"), .Platform$path.sep)[[1]],
                  strsplit(Sys.getenv("PROJ_LIB"), .Platform$path.sep)[[1]],
                  "/usr/share/proj", "/usr/local/share/proj", "/opt/homebrew/share/proj")
  found <- candidates[nzchar(candidates) & file.exists(file.path(candidates, "proj.db"))]
  if (length(found)) found[[1]] else ""
}

# Writes a small CTable2 grid of horizontal shifts (shift radians east and
# north everywhere from 10 W to 20 E and 30 N to 60 N, on nodes x nodes
# points; or shift[k] for the k-th of the 2 * nodes^2 numbers, row by row
# from the south, east before north), for +nadgrids= tests.
write_ctable2 <- function(path, shift = 1e-5, nodes = 4) {
  con <- file(path, "wb")
  on.exit(close(con))
  step <- 30 / (nodes - 1)
  writeBin(charToRaw(formatC("CTABLE V2.0", width = -16)), con)
  writeBin(raw(80), con)
  writeBin(c(-10, 30, step, step) * pi / 180, con, size = 8, endian = "little")
  writeBin(c(as.integer(nodes), as.integer(nodes), 0L), con, size = 4, endian = "little")
  writeBin(raw(20), con)
  writeBin(rep_len(shift, 2 * nodes^2), con, size = 4, endian = "little")
}

# With CARTEX_GCTORTURE set, every call of the two functions runs under
# gctorture(TRUE): R then collects garbage at every allocation, so an object
# that the native code leaves unprotected is lost at once and the tests see it.
# Torture ends as soon as the call signals an error, before testthat's own
# (allocation-heavy) handlers run.
if (nzchar(Sys.getenv("CARTEX_GCTORTURE"))) {
  tortured <- function(f) {
    force(f)
    function(...) {
      gctorture(TRUE)
      on.exit(gctorture(FALSE))
      withCallingHandlers(f(...), error = function(e) gctorture(FALSE))
    }
  }
  pjtransform3 <- tortured(Cartex::pjtransform3)
  pjcheckcrs <- tortured(Cartex::pjcheckcrs)
}

# The environment in which the cs2cs on PATH runs with its own library: R puts
# the system's library folders first on LD_LIBRARY_PATH, where a PROJ of the
# same soname (another release) would be found instead.
cs2cs_env <- function() {
  lib <- file.path(dirname(dirname(Sys.which("cs2cs"))), "lib")
  paste0("LD_LIBRARY_PATH=", shQuote(paste(lib, Sys.getenv("LD_LIBRARY_PATH"), sep = ":")))
}

# The library's own command-line transformer, as an oracle: what the cs2cs on
# PATH prints for the points with -f %.17g, read back as the doubles it had
# (Inf where it printed "*"); NULL when it refuses a definition. +init= is
# read with the legacy rules there too, as Cartex reads it.
cs2cs <- function(x, y, src, dst) {
  input <- tempfile()
  on.exit(unlink(input))
  writeLines(sprintf("%.17g %.17g", x, y), input)
  args <- c("-f", "%.17g", strsplit(src, " ")[[1]], "+to", strsplit(dst, " ")[[1]], input)
  lines <- suppressWarnings(system2("cs2cs", args, stdout = TRUE, stderr = FALSE,
                                    env = c(cs2cs_env(), "PROJ_USE_PROJ4_INIT_RULES=YES")))
  if (!is.null(attr(lines, "status"))) return(NULL)
  fields <- strsplit(trimws(lines), "[[:space:]]+")
  values <- vapply(fields, function(f) vapply(f[1:2], exact_double, numeric(1), USE.NAMES = FALSE),
                   numeric(2))
  values <- matrix(values, ncol = 2, byrow = TRUE)
  values[!is.finite(values[, 1]) | !is.finite(values[, 2]), ] <- Inf
  values
}

# The double that C's printf("%.17g") prints as text: R's as.numeric() may
# miss it by a unit in the last place, so its neighbours are tried too.
exact_double <- function(text) {
  value <- suppressWarnings(as.numeric(text))
  if (!is.finite(value) || value == 0) return(value)
  ulp <- 2^(floor(log2(abs(value))) - 52)
  candidates <- value + c(0, -1, 1, -0.5, 0.5) * ulp
  found <- candidates[sprintf("%.17g", candidates) == text]
  if (length(found) == 0) stop("cs2cs printed ", text, ", which no double prints as")
  found[[1]]
}

# The PROJ release the package was built against, from pkg-config at hand
# (the one the tests run with); 0 when pkg-config does not know it.
proj_version <- function() {
  version <- suppressWarnings(system2("pkg-config", c("--modversion", "proj"),
                                      stdout = TRUE, stderr = FALSE))
  numeric_version(if (length(version) == 1) version else "0")
}

# Writes an +init= file at path with one section, by default "<home>" for
# longitude and latitude on WGS 84.
write_init <- function(path, definition = wgs84, section = "home") {
  writeLines(sprintf("<%s> %s <>", section, definition), path)
}

# A server socket on 127.0.0.1 at a free port, found in a few tries: its
# port, and the socket (NULL when none was free). Also handed to child
# processes as code (deparse), so that they find their port the same way.
listen_on_free_port <- function(tries = 50) {
  for (try in seq_len(tries)) {
    port <- sample(20000:60000, 1)
    server <- tryCatch(serverSocket(port), error = function(e) NULL)
    if (!is.null(server)) return(list(port = port, server = server))
  }
  list(port = NA_integer_, server = NULL)
}

# The build settings of code compiled against the system's PROJ (a probe
# that plays another package's part): PKG_CPPFLAGS and PKG_LIBS from
# pkg-config, skipping the calling test without it.
proj_probe_flags <- function() {
  skip_if(Sys.which("pkg-config") == "", "pkg-config is not installed")
  c(PKG_CPPFLAGS = system2("pkg-config", c("--cflags", "proj"), stdout = TRUE),
    PKG_LIBS = system2("pkg-config", c("--libs", "proj"), stdout = TRUE))
}
