# A differential harness: random sessions of pjtransform3 and pjcheckcrs
# calls, with PROJ's data folders, grids and +init= files changing between
# the calls and some definitions written otherwise (respell()), every answer
# compared bit for bit (0 and -0 apart) with what a fresh cs2cs of the same
# release gives at that moment, under the same environment, files and
# working folder. Calls mostly repeat a pair of the last few, so that kept
# set-ups answer after changes; sessions also draw the cache turned off,
# more pairs than the cache keeps, data folders through a link that is
# pointed elsewhere, folders named relatively and setwd(), writes through a
# hard link in another folder, rewrites with their times restored, calls in
# forked workers (a change made in one of them), calls while the
# environment is emptied from C, and (where Cartex downloads grids) sessions
# with PROJ_NETWORK=ON against a local endpoint that serves a grid, fails, or
# serves other bytes. The run prints how often it drew each shape.
#
#   Rscript tools/harness.R [seed=N] [scenarios=N] [seconds=N] [workers=N]
#                           [only=K,...] [out=DIR] [repros=no] [timeout=S]
# (out: where the repros are written, by default $TMPDIR/cartex-harness-SEED-PID,
# which is removed again when no scenario differed; repros=no lists the
# scenarios that differed without shrinking them into repros; timeout: the
# seconds a session may take, by default 1200, past which it is stopped and
# counts as failed)
# Scenarios not run within the time count as failed.
#
# Scenario K of a seed is drawn the same way whatever else runs (only=K runs
# alone, only=K,L those). Each scenario is one fresh R process that loads the installed
# Cartex (R_LIBS), makes its changes and calls in order, and after each call
# runs cs2cs. The environment names what is tested, as tools/compat.sh sets it
# up for the test suite: R_LIBS the Cartex, PATH the cs2cs, PROJ_DATA or
# PROJ_LIB the release's data folder (else the one beside cs2cs's PROJ). Grids
# that folder lacks are copied from Debian's proj-data (/usr/share/proj).
# Prints the seed, what it tried, a short self-contained R repro for each
# scenario that differed, and last "N passed, N failed" counting scenarios.
#
# How cs2cs's answers (cs2cs -f %.17g SRC +to DST, with
# PROJ_USE_PROJ4_INIT_RULES=YES when a definition holds +init=) become the
# matrix Cartex must give:
# - its text is read back as the double it printed (exact_doubles());
# - "*", or anything but two finite numbers, is Inf in both columns;
# - a point with NA or NaN in x or y is not given to cs2cs, which has no
#   missing value (its reader takes "nan" for a number): R's NA (NA_real_, not
#   NaN) in both columns; Inf and -Inf are given to it as "inf" and "-inf",
#   and such a point is Inf in both columns whatever cs2cs answers (for
#   "-inf -inf" through some inverse projections it prints a real place,
#   which the package documents it never returns for an infinite coordinate);
# - "cannot instantiate source (or target) coordinate system", or as some
#   releases say it (9.8.1 here) "missing source (target) CRS and target
#   (source) CRS is not a projected CRS": the 1 x 1 matrix holding 0; so too
#   when cs2cs went on after PROJ could not make one of the two (such a
#   cs2cs puts a projected target's geographic system in place of a source
#   it cannot make), as `cs2cs DEF +to DEF` tells for each;
# - both systems set up, but "cannot initialize transformation": Inf for every
#   point (NA for a missing one);
# - cs2cs ending otherwise (a crash, a line count that does not match) is a
#   difference of PROJ's own, reported with its status and messages;
# - cs2cs not ending in time (cs2cs_seconds; PROJ 6 on some damaged grids): no
#   answer, the call not compared, and counted apart;
# - with the network on, after a point that failed, PROJ may let later points
#   through a grid it could not get or read unshifted: each later point is
#   what cs2cs gives for it alone in a fresh process;
# - a grid whose URL leaves the network endpoint once resolved
#   (cartex_up/../../NAME under the endpoint's folder) is never fetched by
#   Cartex, where cs2cs fetches it: cs2cs is given the definition with a name
#   the endpoint does not serve in its place (oracle_definition())
#   (fresh_after_download_failure; past 100 of them the call is not
#   compared, and counted apart).
# A call Cartex refuses where PROJ 6 holds a grid as it read it before its
# file changed (every point Inf, with that reason) is not compared either,
# and is counted apart.
# pjcheckcrs(def) must be FALSE exactly when `cs2cs DEF +to DEF` cannot make
# one of its two systems (which are the same).
# A call drawn as explained is followed by pjexplain() on the same pair and
# points, whose result for each point ("ok", "NA", "Inf", or the answer for
# a definition that cannot be set up) must be the call's.

# ---------------------------------------------------------------------------
# The oracle: sourced by every session as well.

# cs2cs with its own library first (cs2cs_env()) and the +init= rules the
# tests use; its status, the lines it printed, and what that outcome is
# ("hang" when it did not end within cs2cs_seconds(points), as PROJ 6's
# reader of some damaged grids never does: no answer to compare with).
# With bare, cs2cs runs with no environment but what finds its library.
cs2cs_seconds <- function(points) 60 + points / 500
run_cs2cs <- function(args, input, init, points = 0, bare = FALSE) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  # The assignments in env are quoted for the shell already.
  env <- c(cs2cs_env(), if (init) "PROJ_USE_PROJ4_INIT_RULES=YES")
  command <- "cs2cs"
  args <- shQuote(args)
  if (bare) {
    args <- c("-i", env, shQuote(Sys.which("cs2cs")), args)
    command <- "/usr/bin/env"
    env <- character()
  }
  status <- system2(command, args, stdin = input, stdout = out, stderr = err, env = env,
                    timeout = cs2cs_seconds(points))
  messages <- readLines(err, warn = FALSE)
  # The first two fields of each line ("*" and "inf" among them); a line
  # with fewer reads as "" there. scan() reads 3e5 lines in a fraction of
  # what readLines() and a regular expression take.
  fields <- scan(out, what = list("", ""), flush = TRUE, fill = TRUE, quiet = TRUE, quote = "",
                 comment.char = "", na.strings = character(), blank.lines.skip = FALSE)
  outcome <- if (status == 124) {
    "hang"
  } else if (any(grepl("cannot instantiate source|missing source CRS|source_crs is not a CRS", messages))) {
    "no source"
  } else if (any(grepl("cannot instantiate target|missing target CRS|target_crs is not a CRS", messages))) {
    "no target"
  } else if (any(grepl("cannot initialize transformation", messages))) {
    "no operation"
  } else if (status == 0) "ok" else "crash"
  list(status = status, fields = fields, messages = messages, outcome = outcome)
}

# A definition as cs2cs takes it: one argument a token.
definition_args <- function(definition) strsplit(trimws(definition), "[ \t]+")[[1]]

# Whether Cartex refuses the definition where cs2cs reads it: two +init=
# tokens, of which PROJ 4 expanded the first and PROJ expands the last.
refused <- function(definition) sum(startsWith(definition_args(definition), "+init=")) > 1
refusal <- list(status = NA_integer_, messages = "refused: more than one +init=", outcome = "refused")

# The doubles that %.17g printed as text: R's reader can miss one by a unit
# in the last place, so each is checked by printing it again (C's printf is
# exact) and moved to the neighbour that prints as the text.
exact_doubles <- function(text) {
  value <- suppressWarnings(as.numeric(text))
  finite <- which(is.finite(value))
  for (i in finite[sprintf("%.17g", value[finite]) != text[finite]]) {
    ulp <- 2^(floor(log2(abs(value[i]))) - 52)
    candidates <- value[i] + c(-1, 1, -2, 2, -0.5, 0.5) * ulp
    hit <- candidates[sprintf("%.17g", candidates) == text[i]]
    if (!length(hit)) stop("cannot read ", text[i], " exactly")
    value[i] <- hit[1]
  }
  value
}

# A coordinate as cs2cs reads it.
coordinate_text <- function(v) {
  text <- sprintf("%.17g", v)
  infinite <- is.infinite(v)
  text[infinite] <- ifelse(v[infinite] > 0, "inf", "-inf")
  text
}

# A definition as cs2cs is given it: each grid name that would take its URL
# outside the network endpoint becomes one that nothing serves, each written
# form a name of its own (two such grids stay two).
oracle_definition <- function(definition) {
  definition <- gsub("cartex_up/../../", "cartex_outside_endpoint_dots_", definition, fixed = TRUE)
  gsub("cartex_up/%2e%2e/%2e%2e/", "cartex_outside_endpoint_escapes_", definition, fixed = TRUE)
}

# What Cartex must answer for pjtransform3(x, y, src, dst), by cs2cs (the
# mapping in the header), and cs2cs's run; NULL matrix when cs2cs failed on
# its own.
expected_points <- function(x, y, src, dst, bare = FALSE) {
  if (refused(src) || refused(dst)) return(list(matrix = matrix(0, 1, 1), run = refusal))
  src <- oracle_definition(src)
  dst <- oracle_definition(dst)
  missing <- is.na(x) | is.na(y)
  keep <- which(!missing)
  input <- tempfile()
  on.exit(unlink(input))
  writeLines(paste(coordinate_text(x[keep]), coordinate_text(y[keep])), input)
  args <- c("-f", "%.17g", definition_args(src), "+to", definition_args(dst))
  init <- grepl("+init=", paste(src, dst), fixed = TRUE)
  run <- run_cs2cs(args, input, init, length(keep), bare)
  unmade <- run$outcome == "ok" && any(grepl("^proj_create: ", run$messages)) &&
    !(expected_check(src, bare)$value && expected_check(dst, bare)$value)
  if (run$outcome == "hang") return(list(matrix = NULL, run = run))
  if (run$outcome %in% c("no source", "no target") || isTRUE(unmade)) {
    return(list(matrix = matrix(0, 1, 1), run = run))
  }
  result <- matrix(NA_real_, length(x), 2)
  if (run$outcome == "no operation") {
    result[keep, ] <- Inf
  } else if (run$outcome == "ok" && length(run$fields[[1]]) == length(keep)) {
    values <- matrix(exact_doubles(c(run$fields[[1]], run$fields[[2]])), ncol = 2)
    values[!is.finite(values[, 1]) | !is.finite(values[, 2]), ] <- Inf
    values <- fresh_after_download_failure(values, x[keep], y[keep], args, init, run, bare)
    if (is.null(values)) return(list(matrix = NULL, run = modifyList(run, list(outcome = "unchecked"))))
    result[keep, ] <- values
    result[!missing & (is.infinite(x) | is.infinite(y)), ] <- Inf
  } else {
    if (run$outcome == "ok") {
      run$outcome <- "crash"
      run$messages <- c(run$messages, sprintf("cs2cs printed %d lines for %d points",
                                              length(run$fields[[1]]), length(keep)))
    }
    result <- NULL
  }
  list(matrix = result, run = run)
}

# With the network on, PROJ opens a grid at the first point that needs it,
# and when it cannot get or read it there, lets the later points through that
# grid's operation unshifted, where each of them fails in a fresh process as
# the first one did: after a point that failed, cs2cs is asked for the later
# points again one by one, each in a fresh process. NULL when that would be
# more than 100 of them.
fresh_after_download_failure <- function(values, x, y, args, init, run, bare) {
  if (bare || !toupper(Sys.getenv("PROJ_NETWORK")) %in% c("ON", "YES", "TRUE")) return(values)
  failed <- which(!is.finite(values[, 1]) & is.finite(x) & is.finite(y))
  later <- which(is.finite(values[, 1]) & seq_len(nrow(values)) > min(failed, Inf))
  if (length(later) > 100) return(NULL)
  one <- tempfile()
  on.exit(unlink(one))
  for (i in later) {
    writeLines(paste(coordinate_text(x[i]), coordinate_text(y[i])), one)
    again <- run_cs2cs(args, one, init, 1, bare)
    if (again$outcome != "ok" || length(again$fields[[1]]) != 1) return(NULL)
    point <- exact_doubles(c(again$fields[[1]], again$fields[[2]]))
    values[i, ] <- if (all(is.finite(point))) point else Inf
  }
  values
}

# What pjcheckcrs(definition) must answer, by cs2cs, and cs2cs's run.
expected_check <- function(definition, bare = FALSE) {
  if (refused(definition)) return(list(value = FALSE, run = refusal))
  definition <- oracle_definition(definition)
  run <- run_cs2cs(c(definition_args(definition), "+to", definition_args(definition)), "/dev/null",
                   grepl("+init=", definition, fixed = TRUE), bare = bare)
  list(value = if (run$outcome %in% c("crash", "hang")) NA else !run$outcome %in% c("no source", "no target"),
       run = run)
}

# The class of each value, for telling differences apart.
value_class <- function(v) {
  ifelse(is.nan(v), "NaN", ifelse(is.na(v), "NA", ifelse(!is.finite(v), "Inf", ifelse(v == 0 & 1 / v < 0, "-0", "finite"))))
}

# The values of a matrix as text that tells every double apart (0 from -0,
# NA from NaN), which identical() does not.
exact_text <- function(m) sprintf("%a", m)

# How got differs from expected: NULL when the same to the last bit, else the
# rows that differ (the first few, with their input), how many, and a short
# signature.
point_difference <- function(got, expected, x, y) {
  if (identical(dim(got), dim(expected)) && identical(exact_text(got), exact_text(expected))) return(NULL)
  if (!identical(dim(got), dim(expected))) {
    return(list(signature = sprintf("got a %s matrix, expected %s", paste(dim(got), collapse = "x"),
                                    paste(dim(expected), collapse = "x")),
                rows = integer(), count = NA, got = got[seq_len(min(nrow(got), 4)), , drop = FALSE],
                expected = expected[seq_len(min(nrow(expected), 4)), , drop = FALSE]))
  }
  same <- matrix(exact_text(got) == exact_text(expected), ncol = 2)
  rows <- which(!(same[, 1] & same[, 2]))
  kinds <- unique(sprintf("expected %s got %s", value_class(expected[rows, 1]), value_class(got[rows, 1])))
  shown <- head(rows, 6)
  list(signature = paste(sort(kinds), collapse = "; "), rows = shown, count = length(rows),
       x = x[shown], y = y[shown], got = got[shown, , drop = FALSE],
       expected = expected[shown, , drop = FALSE])
}

# The record of each call, written after every call so that a session that
# dies still tells how far it came.
harness_record <- function(step, record) {
  harness_log[[length(harness_log) + 1]] <<- c(list(step = step), record)
  saveRDS(harness_log, harness_results)
}

# The record of a pjtransform3 call that gave got, against cs2cs: with how
# many points cs2cs gave two finite numbers for (what a fault of the package
# can show in), and part, which of a step's calls it is.
transform_record <- function(got, x, y, src, dst, bare = FALSE, part = 1L) {
  oracle <- expected_points(x, y, src, dst, bare)
  difference <- if (oracle$run$outcome %in% c("hang", "unchecked")) {
    NULL
  } else if (is.null(oracle$matrix)) {
    list(signature = paste("cs2cs", oracle$run$outcome), rows = integer(), count = NA)
  } else point_difference(got, oracle$matrix, x, y)
  held <- !is.null(difference) && held_grid_refusal(got, src, dst)
  if (held) difference <- NULL
  finite <- if (is.null(oracle$matrix) || ncol(oracle$matrix) < 2) 0L else
    sum(is.finite(oracle$matrix[, 1]) & is.finite(oracle$matrix[, 2]))
  list(kind = "transform", n = length(x), part = part, finite = finite, difference = difference,
       held = held, cs2cs = oracle$run[c("status", "outcome", "messages")])
}

# Whether Cartex refused the call, as it does where PROJ 6 would apply a grid
# as it read it before the grid's file changed (PROJ 6 keeps every grid it
# has read for the whole process): every point Inf, and that reason. Such a
# call is counted apart, not compared.
held_grid_refusal <- function(got, src, dst) {
  if (!is.matrix(got) || !all(is.infinite(got[!is.na(got)]))) return(FALSE)
  reason <- Cartex::pjexplain(src, dst, 0, 0)$reason
  !is.null(reason) && grepl("^PROJ 6 keeps the grid ", reason)
}

# One pjtransform3 call of a session, against cs2cs.
harness_transform <- function(step, x, y, src, dst, part = 1L) {
  got <- Cartex::pjtransform3(x, y, src, dst)
  harness_record(step, transform_record(got, x, y, src, dst, part = part))
}

# pjtransform3's answer settled point by point as pjexplain() names it: "ok",
# "NA" or "Inf"; the 1 x 1 matrix holding 0 as pjexplain's answer for it.
settled <- function(got) {
  if (identical(dim(got), c(1L, 1L))) return("the 1 x 1 matrix holding 0")
  ifelse(is.na(got[, 1]) & !is.nan(got[, 1]), "NA", ifelse(is.finite(got[, 1]) & is.finite(got[, 2]), "ok", "Inf"))
}

# A pjtransform3 call against cs2cs (part 1), then pjexplain() on the same
# pair and points, whose results must be the call's, point by point (part 2).
harness_explain <- function(step, x, y, src, dst) {
  got <- Cartex::pjtransform3(x, y, src, dst)
  harness_record(step, transform_record(got, x, y, src, dst))
  why <- Cartex::pjexplain(src, dst, x, y)
  expected <- settled(got)
  said <- if (identical(dim(got), c(1L, 1L))) why$answer else why$points$result
  difference <- if (!identical(said, expected)) {
    rows <- which(said != expected | is.na(said))
    list(signature = sprintf("pjexplain says %s where pjtransform3 gave %s", said[rows[1]], expected[rows[1]]),
         rows = head(rows, 6), count = length(rows), expected = expected)
  }
  harness_record(step, list(kind = "explain", part = 2L, difference = difference))
}

# The pair called in two forked workers at once (parallel::mclapply), the
# second taking the points in reverse order (so that the two read different
# places of the grids at once), then, when change is given, in a third that
# first makes that change, and last in the session itself: each call against
# cs2cs, parts 1 to 4.
harness_fork <- function(step, x, y, src, dst, change = NULL) {
  # The session first, with one point: the grids are open, few rows read.
  harness_transform(step, x[1], y[1], src, dst, part = 0L)
  call <- function(part) {
    order <- if (part == 2L) rev(seq_along(x)) else seq_along(x)
    transform_record(Cartex::pjtransform3(x[order], y[order], src, dst), x[order], y[order], src, dst, part = part)
  }
  records <- parallel::mclapply(1:2, call, mc.cores = 2)
  if (!is.null(change)) records <- c(records, parallel::mccollect(parallel::mcparallel({ change(); call(3L) })))
  for (record in records) {
    if (!is.list(record) || is.null(record$kind)) {
      record <- list(kind = "session", difference = list(signature = paste("a forked worker failed:",
                                                                          paste(format(record), collapse = " "))))
    }
    harness_record(step, record)
  }
  harness_transform(step, x, y, src, dst, part = 4L)
}

# libc's clearenv(), which empties the environment as another package's C
# code may (environ is null after it), where the machine has it.
clearenv_symbol <- function() {
  maps <- if (file.exists("/proc/self/maps")) sub(".* ", "", readLines("/proc/self/maps")) else character()
  libc <- grep("/libc[.-][^/]*$", maps, value = TRUE)[1]
  if (is.na(libc)) NULL else tryCatch(getNativeSymbolInfo("clearenv", dyn.load(libc)), error = function(e) NULL)
}

# The pair called while the environment is empty, then put back, against
# cs2cs run with none either.
harness_bare <- function(step, x, y, src, dst) {
  saved <- as.list(Sys.getenv())
  invisible(.C(clearenv_symbol()))
  got <- Cartex::pjtransform3(x, y, src, dst)
  do.call(Sys.setenv, saved)
  harness_record(step, transform_record(got, x, y, src, dst, bare = TRUE))
}

# One pjcheckcrs call of a session, against cs2cs.
harness_check <- function(step, definition) {
  got <- Cartex::pjcheckcrs(definition)
  oracle <- expected_check(definition)
  difference <- if (oracle$run$outcome == "hang") {
    NULL
  } else if (is.na(oracle$value)) {
    list(signature = "cs2cs crash")
  } else if (!identical(got, oracle$value)) {
    list(signature = sprintf("got %s, expected %s", got, oracle$value), got = got, expected = oracle$value)
  }
  harness_record(step, list(kind = "check", difference = difference,
                            cs2cs = oracle$run[c("status", "outcome", "messages")]))
}

# ---------------------------------------------------------------------------
# What scenarios are drawn from.

# One of x, drawn.
pick <- function(x) x[[sample.int(length(x), 1)]]

`%||%` <- function(a, b) if (is.null(a)) b else a

# A value as R code on one line.
code_of <- function(x) paste(deparse(x, width.cutoff = 500L), collapse = "")

# Areas in degrees (west, east, south, north) where the grids and systems apply.
areas <- list(world = c(-180, 180, -90, 90), fr = c(-5.5, 10, 41, 51.5), nz = c(166, 179, -47.5, -34),
              de = c(5.5, 15.5, 47, 55.5), ch = c(5.9, 10.5, 45.8, 47.8), us = c(-125, -66, 24, 50),
              uk = c(-8, 2, 49.8, 61), eu = c(-10, 30, 35, 70))

# A definition as the generator knows it: R code giving its text, whether it
# takes degrees, its area, and for a projected one its box in its own units.
defn <- function(text, area = "world", box = NULL, code = code_of(text)) {
  list(code = code, text = text, geographic = is.null(box), area = area, box = box)
}

# The grids Debian's proj-data ships that definitions name.
grid_names <- c(ntf = "ntf_r93.gsb", nz = "nzgd2kgrid0005.gsb", beta = "BETA2007.gsb",
                chenyx = "CHENYX06.gsb", egm = "egm96_15.gtx")

longlat_wgs84 <- defn("+proj=longlat +datum=WGS84")
ntf <- "+proj=longlat +ellps=clrk80ign"

# Definitions with grids: one, lists, optional and @null, geoid, projected.
grid_definitions <- list(
  defn(paste(ntf, "+nadgrids=mygrid.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=ntf_r93.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=@mygrid.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=@mygrid.gsb,@null"), "fr"),
  defn(paste(ntf, "+nadgrids=mygrid.gsb,ntf_r93.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=@nonesuch.gsb,mygrid.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=@ntf_r93.gsb,@mygrid.gsb"), "fr"),
  defn("+proj=utm +zone=31 +ellps=clrk80ign +nadgrids=mygrid.gsb", "fr", c(2e5, 8e5, 4.5e6, 5.8e6)),
  defn("+proj=longlat +ellps=intl +nadgrids=nzgd2kgrid0005.gsb", "nz"),
  defn("+proj=longlat +ellps=intl +nadgrids=mygrid.gsb", "nz"),
  defn("+proj=longlat +ellps=bessel +nadgrids=BETA2007.gsb", "de"),
  defn("+proj=longlat +ellps=bessel +nadgrids=@BETA2007.gsb,@null", "de"),
  defn("+proj=longlat +ellps=bessel +nadgrids=CHENYX06.gsb", "ch"),
  defn("+proj=longlat +datum=WGS84 +geoidgrids=egm96_15.gtx", "eu"),
  defn("+proj=longlat +datum=WGS84 +geoidgrids=mygeoid.gtx", "eu"),
  defn("+proj=longlat +datum=WGS84 +geoidgrids=@mygeoid.gtx", "eu"),
  defn(paste(ntf, "+nadgrids=mygrid.gsb +geoidgrids=egm96_15.gtx"), "fr"),
  defn("+proj=longlat +datum=WGS84 +nadgrids=@null", "world"),
  defn("+proj=longlat +ellps=clrk66 +nadgrids=@conus,@null", "us"),
  defn("+proj=longlat +datum=NAD27", "us"),
  # Grids named relatively to the working folder.
  defn(paste(ntf, "+nadgrids=./mygrid.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=./G/mygrid.gsb"), "fr")
)

# Definitions without grids, valid and not.
plain_definitions <- list(
  longlat_wgs84,
  defn("+proj=utm +zone=31 +datum=WGS84", "fr", c(2e5, 8e5, 4.5e6, 5.8e6)),
  defn("+proj=longlat +ellps=intl +towgs84=-87,-98,-121", "eu"),
  defn("+proj=utm +zone=32 +ellps=bessel +towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7", "de",
       c(3e5, 8e5, 5.2e6, 6.1e6)),
  defn("+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +x_0=700000 +y_0=6600000 +ellps=GRS80 +units=m",
       "fr", c(1e5, 1.2e6, 6e6, 7.2e6)),
  defn("+proj=merc +datum=WGS84", "world", c(-2e7, 2e7, -2e7, 2e7)),
  defn("+proj=longlat +R=3396190", "world"),
  defn("+proj=nonesuch", "world"),
  defn("+proj=utm +zone=99", "world", c(2e5, 8e5, 0, 9e6)),
  defn("+init=epsg:999999", "world"),
  defn("+init=nonesuchfile:a", "world")
)

# +init=epsg: pairs whose database operations use grids, or fall back to a
# Helmert transformation, in both directions.
epsg_pairs <- list(
  list(defn("+init=epsg:4275", "fr"), defn("+init=epsg:4326", "fr")),
  list(defn("+init=epsg:4807", "fr"), defn("+init=epsg:4326", "fr")),
  list(defn("+init=epsg:27572", "fr", c(1e5, 1.1e6, 1.7e6, 2.7e6)), defn("+init=epsg:2154", "fr", c(1e5, 1.2e6, 6e6, 7.2e6))),
  list(defn("+init=epsg:4267", "us"), defn("+init=epsg:4326", "us")),
  list(defn("+init=epsg:4267", "us"), defn("+init=epsg:4269", "us")),
  list(defn("+init=epsg:4314", "de"), defn("+init=epsg:4326", "de")),
  list(defn("+init=epsg:31467", "de", c(3.3e6, 3.7e6, 5.2e6, 6.1e6)), defn("+init=epsg:4258", "de")),
  list(defn("+init=epsg:4277", "uk"), defn("+init=epsg:4326", "uk")),
  list(defn("+init=epsg:27700", "uk", c(0, 7e5, 0, 1.2e6)), defn("+init=epsg:4326", "uk")),
  list(defn("+init=epsg:4272", "nz"), defn("+init=epsg:4167", "nz")),
  list(defn("+init=epsg:27200", "nz", c(2e6, 3.2e6, 5.3e6, 6.8e6)), defn("+init=epsg:4326", "nz")),
  list(defn("+init=epsg:4149", "ch"), defn("+init=epsg:4326", "ch")),
  list(defn("+init=epsg:4326", "world"), defn("+init=epsg:3857", "world", c(-2e7, 2e7, -2e7, 2e7)))
)

# A local endpoint for sessions with PROJ_NETWORK=ON: a child R process
# serving the files of root/W, the ranges asked for, or answering 404 to
# everything while root/W/.fail exists (a 503 would have PROJ retry each
# point for some 20 s). It ends when the session does.
endpoint_server <- c(
  "args <- commandArgs(TRUE); parent <- as.integer(args[1]); web <- args[2]",
  "for (try in 1:50) { port <- sample(20000:60000, 1); server <- tryCatch(serverSocket(port), error = function(e) NULL); if (!is.null(server)) break }",
  "writeLines(as.character(port), file.path(web, '.port.tmp')); file.rename(file.path(web, '.port.tmp'), file.path(web, '.port'))",
  "say <- function(con, ...) writeBin(charToRaw(paste0(c(..., ''), '\\r\\n', collapse = '')), con)",
  "while (isTRUE(tools::pskill(parent, 0))) {",
  "  con <- tryCatch(socketAccept(server, blocking = TRUE, open = 'r+b', timeout = 1), error = function(e) NULL)",
  "  if (is.null(con)) next",
  "  head <- character()",
  "  repeat { line <- tryCatch(readLines(con, n = 1), error = function(e) character()); if (!length(line) || !nzchar(line)) break; head <- c(head, line) }",
  "  path <- if (length(head)) file.path(web, basename(strsplit(head[1], ' ')[[1]][2])) else ''",
  "  range <- Filter(length, regmatches(head, regexec('^Range: *bytes=([0-9]+)-([0-9]+)', head, ignore.case = TRUE)))",
  "  tryCatch({",
  "    if (!length(head)) {",
  "    } else if (file.exists(file.path(web, '.fail'))) {",
  "      say(con, 'HTTP/1.1 404 Not Found', 'Content-Length: 0', 'Connection: close')",
  "    } else if (!file.exists(path) || dir.exists(path)) {",
  "      say(con, 'HTTP/1.1 404 Not Found', 'Content-Length: 0', 'Connection: close')",
  "    } else {",
  "      size <- file.size(path); from <- 0; to <- size - 1",
  "      if (length(range)) { from <- as.numeric(range[[1]][2]); to <- min(as.numeric(range[[1]][3]), size - 1) }",
  "      con_file <- file(path, 'rb'); seek(con_file, from); part <- readBin(con_file, 'raw', to - from + 1); close(con_file)",
  "      say(con, if (length(range)) 'HTTP/1.1 206 Partial Content' else 'HTTP/1.1 200 OK',",
  "          if (length(range)) sprintf('Content-Range: bytes %.0f-%.0f/%.0f', from, to, size),",
  "          sprintf('Content-Length: %d', length(part)),",
  "          format(file.mtime(path), 'Last-Modified: %a, %d %b %Y %H:%M:%S GMT', tz = 'GMT'), 'Connection: close')",
  "      writeBin(part, con)",
  "    }",
  "    flush(con)",
  "  }, error = function(e) NULL)",
  "  close(con)",
  "}")

# The code that starts the endpoint, serving a copy of the French grid as
# remote_ntf.gsb (a name no data folder holds), and turns the network on
# with a folder of its own for PROJ's cache.db; root/N holds proj.db alone,
# so that the database's operations through NTF's grid are ones PROJ
# downloads. cs2cs runs under the same settings and files.
endpoint_code <- function(grids) c(
  sprintf("writeLines(%s, file.path(root, \"endpoint.R\"))", code_of(endpoint_server)),
  'for (folder in c("W", "U", "N")) dir.create(file.path(root, folder), showWarnings = FALSE)',
  'file.copy(file.path(data, "proj.db"), file.path(root, "N"))',
  sprintf("file.copy(%s, %s)", code_of(grids$ntf), path_code("W", "remote_ntf.gsb")),
  'system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(file.path(root, "endpoint.R")), Sys.getpid(), shQuote(file.path(root, "W"))), wait = FALSE, stdout = FALSE, stderr = FALSE)',
  'for (i in 1:400) if (file.exists(file.path(root, "W", ".port"))) break else Sys.sleep(0.05)',
  'Sys.setenv(PROJ_NETWORK = "ON", PROJ_USER_WRITABLE_DIRECTORY = file.path(root, "U"),',
  '           PROJ_NETWORK_ENDPOINT = paste0("http://127.0.0.1:", readLines(file.path(root, "W", ".port")), "/cdn"))')

# Definitions whose grids come from the endpoint (its folder /cdn), and
# through names whose URL leaves it, which the server would answer.
network_definitions <- list(
  defn(paste(ntf, "+nadgrids=remote_ntf.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=cartex_up/../../remote_ntf.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=cartex_up/%2e%2e/%2e%2e/remote_ntf.gsb"), "fr"),
  defn(paste(ntf, "+nadgrids=@remote_ntf.gsb,@null"), "fr"),
  defn("+proj=utm +zone=31 +ellps=clrk80ign +nadgrids=remote_ntf.gsb", "fr", c(2e5, 8e5, 4.5e6, 5.8e6))
)

# A change of the endpoint between calls: it fails or serves again, its grid
# is replaced by another's bytes, or the data folder is root/N (proj.db
# alone) or back to the release's.
draw_endpoint_change <- function(state) {
  tag(state, "network")
  switch(sample.int(4, 1, prob = c(3, 2, 1, 2)),
    { tag(state, "endpoint fails"); 'file.create(file.path(root, "W", ".fail"))' },
    'unlink(file.path(root, "W", ".fail"))',
    { tag(state, "endpoint's grid replaced")
      others <- state$grids[intersect(c("nz", "beta", "chenyx"), names(state$grids))]
      sprintf("file.copy(%s, %s, overwrite = TRUE)", code_of(if (length(others)) pick(others) else state$grids$ntf),
              path_code("W", "remote_ntf.gsb")) },
    pick(c('local({ path <- file.path(root, "N"); Sys.setenv(PROJ_DATA = path, PROJ_LIB = path) })',
           'Sys.setenv(PROJ_DATA = data, PROJ_LIB = data)')))
}

# Valid section bodies for the user's +init= file, as token vectors.
init_bodies <- list(
  list(tokens = c("+proj=utm", "+zone=31", "+ellps=WGS84"), area = "fr", box = c(2e5, 8e5, 4.5e6, 5.8e6)),
  list(tokens = c("+proj=longlat", "+datum=WGS84"), area = "world", box = NULL),
  list(tokens = c("+proj=longlat", "+ellps=intl", "+towgs84=-87,-98,-121"), area = "eu", box = NULL),
  list(tokens = c("+proj=longlat", "+ellps=clrk80ign", "+nadgrids=mygrid.gsb"), area = "fr", box = NULL),
  # Grids that definitions also name, for pairs with the same grid on both
  # sides (which the library lets cancel).
  list(tokens = c("+proj=longlat", "+ellps=intl", "+nadgrids=mygrid.gsb"), area = "fr", box = NULL),
  list(tokens = c("+proj=utm", "+zone=31", "+ellps=clrk80ign", "+nadgrids=mygrid.gsb"), area = "fr",
       box = c(2e5, 8e5, 4.5e6, 5.8e6)),
  list(tokens = c("+proj=longlat", "+datum=WGS84", "+geoidgrids=mygeoid.gtx"), area = "eu", box = NULL),
  list(tokens = c("+proj=lcc", "+lat_1=49", "+lat_2=44", "+lat_0=46.5", "+lon_0=3", "+x_0=700000",
                  "+y_0=6600000", "+ellps=GRS80", "+units=m"), area = "fr", box = c(1e5, 1.2e6, 6e6, 7.2e6))
)

# ---------------------------------------------------------------------------
# Drawing a scenario. Steps are R code run in the session (and in a repro)
# with `root` (its folders G, P and I) and `data` (the release's data
# folder) defined; calls carry their definitions and points.

path_code <- function(folder, name) sprintf("file.path(root, %s, %s)", code_of(folder), code_of(name))

# PROJ_DATA and PROJ_LIB set to some of the folders, in a random order, or
# unset: among them, when the scenario draws those shapes, the link L and
# folders named relatively to the working folder (G, alt/G), which setwd()
# steps move.
draw_data_change <- function(state) {
  if (runif(1) < 0.12) return('Sys.unsetenv(c("PROJ_DATA", "PROJ_LIB"))')
  if (state$links && runif(1) < 0.4) {
    # The link alone: what it points to is read through it only.
    tag(state, "data folder through a link")
    return('local({ path <- paste(c(file.path(root, "L"), data), collapse = ":"); Sys.setenv(PROJ_DATA = path, PROJ_LIB = path) })')
  }
  folders <- c("data", 'file.path(root, "G")', 'file.path(root, "P")', 'file.path(root, "I")',
               if (state$links) 'file.path(root, "L")', if (state$relative) c('"G"', '"alt/G"'))
  folders <- sample(folders)
  folders <- folders[seq_len(sample.int(length(folders), 1, prob = c(3, 4, 2, 1, 1, 1, 1)[seq_along(folders)]))]
  if (any(grepl('"L"', folders))) tag(state, "data folder through a link")
  if (any(!grepl("root|data", folders))) tag(state, "relative data folder")
  sprintf('local({ path <- paste(c(%s), collapse = ":"); Sys.setenv(PROJ_DATA = path, PROJ_LIB = path) })',
          paste(folders, collapse = ", "))
}

# Notes that a scenario drew a shape of session, for the run's table.
tag <- function(state, shape) state$shapes <- union(state$shapes, shape)

# The working folder moved: the root, a folder with grids of its own under
# the same relative names (alt), one of grids, or an empty one.
draw_cwd_change <- function(state) {
  tag(state, "setwd()")
  sprintf("setwd(file.path(root, %s))", code_of(pick(c("", "alt", "G", "E"))))
}

# The link L pointed at another folder, as `ln -sfn` does it.
draw_link_change <- function(state) {
  tag(state, "link re-pointed")
  state$unseen <- TRUE
  state$link_target <- pick(c("G", "P", "I", "E", "alt/G"))
  sprintf('local({ new <- file.path(root, "L.new"); file.symlink(file.path(root, %s), new); file.rename(new, file.path(root, "L")) })',
          code_of(state$link_target))
}

# A second name for a file the scenario put down, in folder H (nowhere the
# library looks), or a write through one made before: another grid's bytes,
# or the header zeroed.
draw_hard_link <- function(state) {
  linked <- intersect(state$files, names(state$aliases))
  if (length(linked) && runif(1) < 0.75) {
    file <- pick(linked)
    tag(state, "write through a hard link")
    state$unseen <- TRUE
    bytes <- if (length(state$grids) && runif(1) < 0.6) sprintf('readBin(%s, "raw", 1e7)', code_of(pick(state$grids))) else "raw(176)"
    return(sprintf('local({ f <- %s; if (file.exists(f)) { con <- file(f, "r+b"); writeBin(%s, con); close(con) } })',
                   path_code("H", state$aliases[[file]]), bytes))
  }
  candidates <- setdiff(state$files, names(state$aliases))
  if (!length(candidates)) return(character())
  file <- pick(candidates)
  state$aliases[[file]] <- sprintf("alias%d", length(state$aliases) + 1)
  parts <- split_file(file)
  sprintf("invisible(file.link(%s, %s))", path_code(parts[1], parts[2]), path_code("H", state$aliases[[file]]))
}

# A file rewritten in place with its size, then its times, put back as they
# were (touch -r): only its change time tells.
draw_times_restored <- function(state) {
  if (!length(state$files)) return(character())
  tag(state, "rewrite with times restored")
  state$unseen <- TRUE
  parts <- split_file(pick(state$files))
  sprintf(paste0('local({ f <- %s; if (file.exists(f) && file.size(f) > %d) { r <- tempfile(); file.create(r); ',
                 'system2("touch", c("-r", f, r)); b <- readBin(f, "raw", file.size(f)); b[%d + 0:7] <- as.raw(0x7f); ',
                 'writeBin(b, f); system2("touch", c("-r", r, f)); unlink(r) } })'),
          path_code(parts[1], parts[2]), 400L, pick(c(180L, 200L, 300L)))
}

# More pairs set up than the cache keeps (128), so that what came before is
# released, not compared.
eviction_code <- paste0(
  'for (z in 1:130) invisible(Cartex::pjtransform3(500000, 0, sprintf("+proj=utm +zone=%d +datum=WGS84 +x_0=%d", ',
  '(z - 1) %% 60 + 1, z), "+proj=longlat +datum=WGS84"))')

# The files the scenario has put in its folders ("G/mygrid.gsb"), and those
# it renamed away, kept as it draws so that changes mostly hit real files.
# Also the shapes drawn, the other names of files (hard links, by file), and
# whether the scenario draws links and relative names at all.
new_state <- function(grids) {
  state <- new.env()
  state$grids <- grids
  state$files <- character()
  state$away <- character()
  state$shapes <- character()
  state$aliases <- list()
  state$links <- runif(1) < 0.35
  state$link_target <- ""
  state$relative <- runif(1) < 0.25
  state$unseen <- FALSE  # a change drawn that no watched folder's event tells of
  state
}
put_file <- function(state, file) state$files <- union(state$files, file)
# A file's folder (which may have parts of its own: "alt/G") and name.
split_file <- function(file) c(dirname(file), basename(file))

# A grid of proj-data copied into a folder under its own name or a name the
# definitions use (replacing what was there).
draw_grid_copy <- function(state) {
  if (!length(state$grids)) return(character())
  grid <- sample(names(state$grids), 1, prob = c(ntf = 6, nz = 2, beta = 2, chenyx = 1, egm = 2)[names(state$grids)])
  name <- if (grid == "egm") pick(c("mygeoid.gtx", grid_names[[grid]])) else
    sample(c("mygrid.gsb", grid_names[[grid]]), 1, prob = c(3, 1))
  folder <- pick(c("G", "G", "P", "I", if (state$relative) "alt/G"))
  put_file(state, paste0(folder, "/", name))
  sprintf("file.copy(%s, %s, overwrite = TRUE)", code_of(state$grids[[grid]]), path_code(folder, name))
}

# Something done to a file: mostly one the scenario put there, else one the
# definitions name. Deleted, truncated, bytes overwritten, renamed away or
# back, or rewritten with the same bytes.
draw_file_change <- function(state, file = NULL,
                             actions = c("delete", "truncate", "corrupt", "away", "away", "back", "rewrite")) {
  action <- pick(actions)
  if (action == "back" && length(state$away)) {
    parts <- split_file(pick(state$away))
    state$away <- setdiff(state$away, paste(parts, collapse = "/"))
    put_file(state, paste(parts, collapse = "/"))
    return(sprintf("file.rename(%s, %s)", path_code(parts[1], paste0(parts[2], ".away")),
                   path_code(parts[1], parts[2])))
  }
  if (action == "back") action <- "away"
  weights <- ifelse(basename(state$files) %in% c("mygrid.gsb", "ntf_r93.gsb", "myinit", "proj.db", "mygeoid.gtx"), 3, 1)
  behind_link <- state$files[dirname(state$files) == state$link_target]
  if (is.null(file) && length(behind_link) && runif(1) < 0.6) {
    tag(state, "file changed behind a link")
    state$unseen <- TRUE
    file <- pick(behind_link)
  }
  parts <- if (!is.null(file)) split_file(file) else if (length(state$files) && runif(1) < 0.8) {
    split_file(sample(state$files, 1, prob = weights))
  } else {
    c(pick(c("G", "G", "P", "I")), pick(c("mygrid.gsb", "ntf_r93.gsb", "mygeoid.gtx", "BETA2007.gsb", "myinit")))
  }
  folder <- parts[1]
  name <- parts[2]
  file <- path_code(folder, name)
  if (action %in% c("delete", "away")) state$files <- setdiff(state$files, paste0(folder, "/", name))
  if (action == "away") state$away <- union(state$away, paste0(folder, "/", name))
  switch(action,
    delete = sprintf("unlink(%s)", file),
    truncate = sprintf("local({ f <- %s; if (file.exists(f)) writeBin(readBin(f, \"raw\", %d), f) })",
                       file, pick(c(0L, 16L, 176L, 1000L, 40000L))),
    corrupt = sprintf(paste0("local({ f <- %s; if (file.exists(f)) { b <- readBin(f, \"raw\", file.size(f)); ",
                             "n <- length(b); b[%d + 0:%d] <- as.raw(0xff); writeBin(b[seq_len(n)], f) } })"),
                      file, pick(c(1L, 100L, 200L, 5000L)), pick(c(8L, 200L))),
    away = sprintf("file.rename(%s, %s)", file, path_code(folder, paste0(name, ".away"))),
    rewrite = sprintf("local({ f <- %s; if (file.exists(f)) writeBin(readBin(f, \"raw\", file.size(f)), f) })", file))
}

# A private copy of the data folder: proj.db, proj.ini and the grids.
private_copy <- function(state) {
  put_file(state, paste0("P/", c("proj.db", "proj.ini", basename(unlist(state$grids)))))
  c('file.copy(file.path(data, c("proj.db", "proj.ini")), file.path(root, "P"), overwrite = TRUE)',
    sprintf("file.copy(%s, %s, overwrite = TRUE)", code_of(unname(unlist(state$grids))),
            'file.path(root, "P")'))
}

# Filler tokens that change nothing, written "+type = crs" (three words each).
spaced_filler <- function(count) sprintf('rep("+type = crs", %d)', count)

# Filler tokens that change nothing, 60 to a line (lines stay under the
# library's 1000 characters), as R code giving the lines.
filler_lines <- function(count) {
  sprintf('vapply(split(rep("+no_defs", %d), ceiling(seq_len(%d) / 60)), paste, "", collapse = " ")', count, count)
}

# One section: its lines as R code (a character vector expression each), and
# what the generator knows of it.
draw_section <- function(name) {
  body <- pick(init_bodies)
  tokens <- code_of(body$tokens)
  shape <- pick(c("plain", "lead", "multiline", "spaced", "quoted", "many", "bare", "long", "open"))
  lead <- if (shape == "lead") pick(c("  ", "\t", ";", " ;", "\t ", " ")) else ""
  head <- code_of(paste0(lead, "<", name, ">"))
  lines <- switch(shape,
    multiline = c(head, sprintf("strsplit(paste(%s, collapse = ' # a comment\\n'), '\\n')[[1]]", tokens),
                  '"# between"', '"<>"'),
    spaced = sprintf("paste(%s, paste(sub('=', ' = ', %s, fixed = TRUE), collapse = ' '), paste(%s, collapse = ' '), '<>')",
                     head, tokens, spaced_filler(pick(c(20L, 60L, 67L)))),
    quoted = c(sprintf("paste(%s, paste(%s, collapse = ' '), '+title=\"a b c d e f g h\"')", head, tokens),
               filler_lines(pick(c(5L, 150L, 185L, 190L, 196L))), '"<>"'),
    many = c(sprintf("paste(%s, paste(%s, collapse = ' '))", head, tokens),
             filler_lines(pick(c(50L, 190L, 195L, 196L, 197L, 210L))), '"<>"'),
    bare = sprintf("paste(%s, paste(sub('^[+]', '', %s), collapse = ' '), '<>')", head, tokens),
    long = c(sprintf("paste(%s, paste(%s, collapse = ' '))", head, tokens),
             sprintf("paste0('# ', strrep('x', %d))", pick(c(900L, 997L, 1100L, 3000L))),
             sprintf("paste(rep('+no_defs', %d), collapse = ' ')", pick(c(20L, 110L, 130L))), '"<>"'),
    open = sprintf("paste(%s, paste(%s, collapse = ' '))", head, tokens),
    sprintf("paste(%s, paste(%s, collapse = ' '), '<>')", head, tokens))
  list(lines = lines, section = c(body[c("area", "box")], list(name = name)))
}

# The user's +init= file "myinit" in folder I (or G), written whole: sections
# of every shape, comments, blank and long lines before them, LF or CRLF.
draw_init_file <- function(names = sample(c("a", "s1", "utm", "sec7", "x"), sample.int(3, 1)), folder = NULL) {
  sections <- lapply(names, draw_section)
  before <- switch(pick(c("none", "comments", "long", "many")),
    none = character(), comments = c('"# my systems"', '""', '"  # indented comment"'),
    long = sprintf("paste0('# ', strrep('y', %d))", pick(c(500L, 998L, 1200L, 5000L))),
    many = sprintf("rep('# filler', %d)", pick(c(100L, 5000L))))
  lines <- c(before, unlist(lapply(sections, `[[`, "lines")))
  eol <- pick(c("\n", "\n", "\r\n"))
  end <- pick(c(eol, ""))
  if (is.null(folder)) folder <- pick(c("I", "I", "I", "G"))
  code <- sprintf("writeBin(charToRaw(paste0(paste(c(%s), collapse = %s), %s)), %s)",
                  paste(lines, collapse = ",\n    "), code_of(eol), code_of(end), path_code(folder, "myinit"))
  list(code = code, sections = lapply(sections, `[[`, "section"), folder = folder)
}

# Definitions naming the init file's sections, by name (found through
# PROJ_DATA) or by full path, sometimes with a token after.
init_definitions <- function(init) {
  lapply(init$sections, function(s) {
    tail <- pick(c("", "", " +no_defs"))
    if (runif(1) < 0.7) {
      defn(paste0("+init=myinit:", s$name, tail), s$area, s$box)
    } else {
      text <- paste0("+init=<root>/", init$folder, "/myinit:", s$name, tail)
      defn(text, s$area, s$box, code = sprintf('paste0("+init=", root, "/%s/myinit:%s%s")',
                                               init$folder, s$name, tail))
    }
  })
}

# A batch of points as R code defining x and y in the source's units: a few
# written out, or many drawn in the session from a seed, mixing points inside
# and outside the area with NA, NaN, Inf and invalid latitudes at random
# places (the first point and the bridge's 65536-point chunk boundaries too).
draw_points <- function(src, area, n = NULL) {
  # Mostly short batches, where sessions of many calls find the most; the
  # bridge's chunk boundaries and batches up to 3e5 points in one call in
  # seven (cs2cs and reading its text take seconds for those).
  if (is.null(n)) {
    n <- switch(sample.int(5, 1, prob = c(7, 6, 4, 1.5, 1.5)), sample.int(8, 1), sample.int(50, 1),
                sample(51:5000, 1), pick(c(65535L, 65536L, 65537L, 131072L, 131073L)), sample(1e3:3e5, 1))
  }
  box <- if (src$geographic) areas[[area]] else src$box
  specials_x <- if (src$geographic) c(NA, NaN, Inf, -Inf, 200, -181) else c(NA, NaN, Inf, -Inf, 1e30)
  specials_y <- if (src$geographic) c(NA, NaN, Inf, 100, -91, 90) else c(NA, NaN, Inf, -Inf, -1e30)
  odd <- if (runif(1) < 0.3) integer() else
    unique(pmin(n, c(if (runif(1) < 0.4) 1L, sample(c(65536L, 65537L, 131073L, sample.int(n, min(n, 3))),
                                                    sample.int(4, 1)))))
  digits <- if (src$geographic) 4 else 1
  if (n <= 12) {
    x <- round(runif(n, box[1], box[2]), digits)
    y <- round(runif(n, box[3], box[4]), digits)
    outside <- runif(n) < 0.2
    x[outside] <- round(runif(sum(outside), 1.5 * box[1] - 0.5 * box[2], 1.5 * box[2] - 0.5 * box[1]), digits)
    x[odd] <- sample(specials_x, length(odd), TRUE)
    y[odd] <- ifelse(runif(length(odd)) < 0.5, sample(specials_y, length(odd), TRUE), y[odd])
    literal <- function(v) paste0("c(", paste(as.character(v), collapse = ", "), ")")
    return(c(sprintf("x <- %s", literal(x)), sprintf("y <- %s", literal(y))))
  }
  far <- sample.int(max(1, n %/% 10), 1)
  c(sprintf("set.seed(%d); n <- %dL", sample.int(1e6, 1), n),
    sprintf("x <- runif(n, %s, %s); y <- runif(n, %s, %s)", box[1], box[2], box[3], box[4]),
    sprintf("far <- sample.int(n, %d); x[far] <- x[far] + runif(%d, -30, 30) * %s", far, far,
            if (src$geographic) 1 else 1e5),
    if (length(odd)) c(sprintf("odd <- c(%sL)", paste(odd, collapse = "L, ")),
                       sprintf("x[odd] <- %s; y[odd] <- %s", code_of(sample(specials_x, length(odd), TRUE)),
                               code_of(sample(specials_y, length(odd), TRUE)))))
}

# The definitions of area: beside an +init=epsg: pair of that area, those
# naming the grid its database's operations name too.
same_area <- function(definitions, area) Filter(function(def) def$area == area, definitions)

# Tokens a definition may be written with besides its own: keys given again
# with another value or in capitals, a second +init=, keys PROJ does not
# know, an empty token ("+"), and tokens that decide whether PROJ reads the
# text as a system at all (+inv, +type=crs, +title=). Tokens that PROJ's
# reader, in some release, cuts otherwise than PROJ 4 (blanks, ";", "#", a
# doubled "+", a key that is empty, begins with "," or ends in one) are for
# the tests.
respelling_tokens <- c(
  "+proj=merc", "+proj=longlat", "+proj=utm", "+zone=33", "+datum=WGS84", "+datum=NAD27",
  "+ellps=intl", "+ellps=GRS80", "+towgs84=100,0,0", "+towgs84=1,2,3,0.1,0.2,0.3,5", "+units=us-ft",
  "+units=km", "+to_meter=2", "+k=0.9", "+x_0=1000", "+lon_0=5", "+pm=paris", "+axis=neu", "+over",
  "+init=epsg:4326", "+init=epsg:32633", "+init=epsg:3857", "+nadgrids=@null", "+nadgrids=mygrid.gsb",
  "+geoidgrids=egm96_15.gtx", "+inv", "+type=crs", "+title=x", "+title=type=crs", "+no_defs", "+wktext",
  "+UNITS=us-ft", "+Zone=33", "+DATUM=NAD27", "+TYPE=crs", "+INIT=epsg:4326", "+Proj=merc",
  "+lat-0=5", "+x.y=1", "+x+y=1", "+-x", "+@x=1", "+")

# The definition written otherwise: one to three of those tokens, or one of
# its own again, put after its first token (which a literal definition may
# also have in another order) or now and then before it. cs2cs and Cartex get
# the same tokens; what PROJ makes of them is its own.
respell <- function(def) {
  tokens <- definition_args(def$text)
  extra <- sample(respelling_tokens, sample.int(3, 1), replace = TRUE)
  if (runif(1) < 0.4) extra <- c(extra, pick(tokens))
  before <- seq_along(extra) == 1 & runif(1) < 0.15
  if (identical(def$code, code_of(def$text))) {
    if (runif(1) < 0.15) tokens <- sample(tokens)
    for (token in extra[!before]) tokens <- append(tokens, token, sample(seq_along(tokens), 1))
    return(defn(paste(c(extra[before], tokens), collapse = " "), def$area, def$box))
  }
  parts <- c(if (any(before)) paste(extra[before], collapse = " "), def$code,
             if (!all(before)) paste(extra[!before], collapse = " "))
  text <- paste(c(extra[before], def$text, extra[!before]), collapse = " ")
  code <- sprintf("paste(%s)", paste(ifelse(parts == def$code, parts, vapply(parts, code_of, "")),
                                     collapse = ", "))
  defn(text, def$area, def$box, code = code)
}
maybe_respell <- function(def) if (runif(1) < 0.12) respell(def) else def

# A call: a transformation between two definitions, or a check of one; now
# and then in forked workers (kind fork, with a change made in one of them)
# or with the environment emptied (bare). again: a pair to call again, with
# new points.
draw_call <- function(focus, general, state, again = NULL, fork = FALSE) {
  if (is.null(again) && runif(1) < 0.2) {
    return(list(type = "check", def = maybe_respell(pick(c(focus$definitions, general)))))
  }
  if (!is.null(again)) {
    src <- again$src
    dst <- again$dst
  } else if (runif(1) < 0.5 && !is.null(focus$pair)) {
    pair <- sample(focus$pair)
    src <- maybe_respell(pair[[1]])
    dst <- maybe_respell(pair[[2]])
  } else {
    one <- pick(focus$definitions)
    # Pairs within the focus too: the same grid on both sides, or named in
    # an +init= section on one side and in the definition on the other.
    other <- switch(sample.int(3, 1, prob = c(4, 3, 3)), longlat_wgs84, pick(focus$definitions), pick(general))
    if (runif(1) < 0.5) { src <- one; dst <- other } else { src <- other; dst <- one }
    src <- maybe_respell(src)
    dst <- maybe_respell(dst)
  }
  area <- if (src$area == "world") dst$area else src$area
  call <- list(type = "transform", src = src, dst = dst,
               points = draw_points(src, area, if (!is.null(state$max_points)) sample.int(state$max_points, 1)))
  kind <- if (fork) 0 else runif(1)
  if (kind < 0.07) {
    tag(state, "forked workers")
    call$type <- "fork"
    # Enough points that the workers read a grid's rows at the same time.
    call$points <- draw_points(src, area, min(sample(500:3000, 1), state$max_points))
    if (runif(1) < 0.6) {
      call$change <- switch(sample.int(3, 1), draw_file_change(state), draw_grid_copy(state), draw_times_restored(state))
      tag(state, "change in a forked worker")
    }
  } else if (kind < 0.11 && state$bare) {
    tag(state, "environment emptied")
    call$type <- "bare"
  } else if (kind > 0.85) {
    tag(state, "explained")
    call$type <- "explain"
  }
  call
}

# A pair's key, for telling repeated calls apart.
pair_key <- function(call) paste(call$src$text, "->", call$dst$text)

# The grids that the database's operations of +init=epsg: codes read.
epsg_grids <- c("4275" = "ntf_r93.gsb", "4807" = "ntf_r93.gsb", "27572" = "ntf_r93.gsb",
                "4314" = "BETA2007.gsb", "31467" = "BETA2007.gsb", "4272" = "nzgd2kgrid0005.gsb",
                "27200" = "nzgd2kgrid0005.gsb", "4149" = "CHENYX06.gsb")

# The scenario's files that a call's pair may read as grids: those its
# definitions name, and those of its +init=epsg: codes.
grids_read <- function(call, state) {
  text <- paste(call$src$text, call$dst$text)
  codes <- sub("epsg:", "", regmatches(text, gregexpr("epsg:[0-9]+", text))[[1]], fixed = TRUE)
  names <- c(unname(epsg_grids[codes]), basename(state$files)[vapply(basename(state$files), grepl, logical(1), text, fixed = TRUE)])
  state$files[basename(state$files) %in% names & !grepl("myinit|proj\\.(db|ini)$", state$files)]
}

# What the scenario draws its changes, definitions and calls from: a theme
# (grids in temp folders, a private data folder, the user's +init= files,
# EPSG pairs) and everything else besides. Calls mostly repeat a pair of
# the last few (a kept pair, after changes or not); sessions are of 2 to 16
# calls, the cache on or off (switched now and then), and some set up more
# pairs than the cache keeps.
draw_scenario <- function(seed, index, grids, network = FALSE, slow_remake = FALSE) {
  set.seed((seed * 7919 + index) %% .Machine$integer.max)
  state <- new_state(grids)
  state$bare <- !is.null(clearenv_symbol())
  theme <- pick(c("grid", "private", "init", "epsg", if (isTRUE(network) && !is.null(grids$ntf)) "network"))
  steps <- list()
  change <- function(code) if (length(code)) steps <<- c(steps, list(list(type = "change", code = code)))
  if (state$relative) change("setwd(root)")
  if (state$links) {
    state$link_target <- pick(c("G", "P", "I"))
    change(sprintf('file.symlink(file.path(root, %s), file.path(root, "L"))', code_of(state$link_target)))
  }
  if (runif(1) < 0.25) {
    tag(state, "cache off")
    change("options(Cartex.cache = FALSE)")
  }
  change(draw_data_change(state))
  init <- NULL
  if (theme == "grid") {
    # The copy the classic use case makes: the French grid under a name of one's own.
    change(if (runif(1) < 0.5 && !is.null(grids$ntf)) {
      put_file(state, "G/mygrid.gsb")
      sprintf("file.copy(%s, %s, overwrite = TRUE)", code_of(grids$ntf), path_code("G", "mygrid.gsb"))
    } else draw_grid_copy(state))
  }
  if (theme == "private") {
    change(private_copy(state))
    # The private copy alone, as a user who moves the data folder has it.
    if (runif(1) < 0.5) change('local({ path <- file.path(root, "P"); Sys.setenv(PROJ_DATA = path, PROJ_LIB = path) })')
  }
  new_init <- function() {
    init <<- draw_init_file()
    put_file(state, paste0(init$folder, "/myinit"))
    init$code
  }
  if (theme == "init") change(new_init())
  if (theme == "network") {
    tag(state, "network")
    # Each point through a grid the endpoint cannot give costs a search of
    # the operation (PROJ 7.0 to 8.1) or a copy of it (later): a few hundred
    # points a call.
    state$max_points <- 300L
    change(endpoint_code(grids))
    put_file(state, "W/remote_ntf.gsb")
    if (runif(1) < 0.5) change(draw_endpoint_change(state))
  }
  pair <- if (theme == "network") epsg_pairs[[1]] else pick(epsg_pairs)
  recent <- list()
  repeats <- 0L
  repeats_after_change <- 0L
  calls <- sample(c(2:8, 12L, 16L), 1, prob = c(rep(1, 7), 1.5, 1))
  for (call in seq_len(calls)) {
    for (k in seq_len(sample(0:2, 1, prob = c(3, 4, 2)))) {
      kind <- sample(c("data", "grid", "file", "init", "private", "cwd", "link", "hard", "times", "evict", "cache",
                       "endpoint"), 1,
                     prob = c(switch(theme, grid = c(3, 3, 3, 1, 1), private = c(2, 1, 3, 1, 2),
                                     init = c(2, 1, 2, 4, 1), epsg = c(3, 2, 2, 1, 2), network = c(1, 1, 1, 0, 0)),
                              if (state$relative) 2 else 0, if (state$links) 2 else 0, 2, 1, 0.4, 0.3,
                              if (theme == "network") 6 else 0))
      change(switch(kind, data = draw_data_change(state), grid = draw_grid_copy(state), file = draw_file_change(state),
                    init = new_init(), private = private_copy(state), cwd = draw_cwd_change(state),
                    link = draw_link_change(state), hard = draw_hard_link(state), times = draw_times_restored(state),
                    evict = { tag(state, "more pairs than the cache keeps"); eviction_code },
                    cache = { tag(state, "cache switched"); sprintf("options(Cartex.cache = %s)", pick(c("TRUE", "FALSE"))) },
                    endpoint = draw_endpoint_change(state)))
    }
    definitions <- switch(theme, grid = grid_definitions, private = unlist(epsg_pairs, recursive = FALSE),
                          init = c(if (!is.null(init)) init_definitions(init), grid_definitions[c(1, 2, 8, 10, 15)]),
                          epsg = c(pair, grid_definitions[1:2], same_area(grid_definitions, pair[[1]]$area)),
                          network = c(network_definitions, pair))
    if (!length(definitions)) definitions <- grid_definitions
    focus <- list(definitions = definitions, pair = if (theme %in% c("private", "epsg", "network")) pair)
    general <- c(plain_definitions, grid_definitions, unlist(epsg_pairs, recursive = FALSE))
    if (theme == "private" && runif(1) < 0.3) pair <- pick(epsg_pairs)
    again <- if (length(recent) && runif(1) < 0.45) pick(tail(recent, 3))
    # A change that only a look through the path itself tells of (a link
    # pointed elsewhere, a file changed in the folder a link leads to, a
    # write through a hard link, a rewrite with its times put back), and
    # mostly the last pair again, which may have read through it.
    if (length(recent) && isTRUE(state$unseen) && runif(1) < 0.7) again <- recent[[length(recent)]]
    state$unseen <- FALSE
    fork <- FALSE
    if (length(recent) && length(grids_read(recent[[length(recent)]], state)) && runif(1) < 0.12) {
      again <- recent[[length(recent)]]
      fork <- TRUE
    }
    # A grid the last call read, damaged, and the same pair called again: a
    # fresh process cannot read it, where what was read of it may stay. The
    # same for the +init= file it read, written anew with the same sections.
    if (length(recent)) {
      last <- recent[[length(recent)]]
      read <- grids_read(last, state)
      if (!is.null(init) && grepl("myinit:", paste(last$src$text, last$dst$text), fixed = TRUE) &&
          runif(1) < 0.5) {
        tag(state, "+init= file rewritten between two uses")
        init <- draw_init_file(vapply(init$sections, `[[`, "", "name"), init$folder)
        change(init$code)
        again <- last
      } else if (length(read) && runif(1) < 0.35) {
        tag(state, "grid damaged between two uses")
        # Where each point through a grid it could no longer read costs a
        # search (PROJ 7.0 to 8.1), a few hundred points a call from now on.
        if (slow_remake) state$max_points <- 300L
        change(draw_file_change(state, pick(read), c("truncate", "corrupt", "delete", "rewrite")))
        again <- last
      }
    }
    step <- draw_call(focus, general, state, again, fork)
    if (grepl("cartex_up/", paste(step$src$text, step$dst$text, step$def$text), fixed = TRUE)) {
      tag(state, "grid URL outside the endpoint")
    }
    if (!is.null(again)) {
      repeats <- repeats + 1L
      between <- steps[seq_along(steps) > again$at]
      if (any(vapply(between, function(s) s$type == "change", logical(1)))) {
        repeats_after_change <- repeats_after_change + 1L
      }
    }
    steps <- c(steps, list(step))
    step$at <- length(steps)
    if (step$type != "check") recent <- c(Filter(function(r) pair_key(r) != pair_key(step), recent), list(step))
  }
  for (i in seq_along(steps)) steps[[i]]$id <- i
  list(seed = seed, index = index, theme = theme, steps = steps, shapes = state$shapes,
       repeats = repeats, repeats_after_change = repeats_after_change)
}

# ---------------------------------------------------------------------------
# Sessions and repros.

# The code of a session, or of a repro (oracle FALSE: plain calls, the one
# that differed last, with what cs2cs answered).
session_code <- function(scenario, context, oracle = TRUE, failure = NULL) {
  bare <- any(vapply(scenario$steps, function(step) step$type == "bare", logical(1)))
  header <- c(
    if (oracle) c(sprintf("source(%s)", deparse(context$harness)),
                  sprintf("source(%s)", deparse(context$helper)),
                  sprintf("harness_results <- %s", deparse(context$results)),
                  "harness_log <- list()"),
    if (!oracle && bare) paste("clearenv_symbol <-", paste(deparse(clearenv_symbol), collapse = "\n")),
    "library(Cartex)",
    sprintf("data <- %s  # the release's data folder", deparse(context$data)),
    if (oracle) sprintf("root <- %s", deparse(context$root)) else 'root <- tempfile("repro")',
    'for (folder in c("G", "P", "I", "E", "H", "alt/G")) dir.create(file.path(root, folder), recursive = TRUE)')
  body <- unlist(lapply(scenario$steps, function(step) {
    if (step$type == "change") return(c(step$code, ""))
    part <- if (!is.null(failure) && step$id == failure$step) failure$part %||% 1L
    c(step$points, call_code(step, oracle, part), "")
  }))
  c(header, "", body)
}

# A call of a session: against cs2cs, or in a repro as it stands (when part
# is given, the call that differed, that part of the step kept as `got`).
call_code <- function(step, oracle, part = NULL) {
  pair <- sprintf("x, y, %s, %s", step$src$code, step$dst$code)
  change <- if (is.null(step$change)) NULL else paste(step$change, collapse = "\n")
  if (oracle) {
    return(switch(step$type,
      check = sprintf("harness_check(%d, %s)", step$id, step$def$code),
      transform = sprintf("harness_transform(%d, %s)", step$id, pair),
      explain = sprintf("harness_explain(%d, %s)", step$id, pair),
      bare = sprintf("harness_bare(%d, %s)", step$id, pair),
      fork = sprintf("harness_fork(%d, %s, %s)", step$id, pair,
                     if (is.null(change)) "NULL" else sprintf("function() {\n%s\n}", change))))
  }
  keep <- function(call) if (is.null(part)) sprintf("invisible(%s)", call) else paste("got <-", call)
  call <- sprintf("pjtransform3(%s)", pair)
  switch(step$type,
    check = keep(sprintf("pjcheckcrs(%s)", step$def$code)),
    transform = keep(call),
    explain = if (identical(part, 2L)) {
      c(sprintf("called <- pjtransform3(%s)", pair),
        sprintf("got <- pjexplain(%s, %s, x, y)$points$result  # beside pjtransform3's, settled", step$src$code,
                step$dst$code))
    } else keep(call),
    bare = c("saved <- as.list(Sys.getenv())", "invisible(.C(clearenv_symbol()))  # environ is null now",
             keep(call), "do.call(Sys.setenv, saved)"),
    fork = if (identical(part, 0L)) {
      c(sprintf("got <- pjtransform3(x[1], y[1], %s, %s)  # the session, before the workers", step$src$code,
                step$dst$code), "x <- x[1]; y <- y[1]")
    } else c(sprintf("invisible(pjtransform3(x[1], y[1], %s, %s))", step$src$code, step$dst$code),
             sprintf("calls <- parallel::mclapply(1:2, function(i) { if (i == 2) { x <- rev(x); y <- rev(y) }; %s }, mc.cores = 2)", call),
             if (!is.null(change)) sprintf("calls <- c(calls, parallel::mccollect(parallel::mcparallel({\n%s\n%s\n})))",
                                           change, call),
             sprintf("calls <- c(calls, list(%s))", call),
             if (!is.null(part)) sprintf("got <- calls[[%d]]  # %s", min(part, if (is.null(change)) 3L else 4L),
                                         c("the first worker", "the second worker", "the worker after its change",
                                           "the session after the workers")[part]),
             if (identical(part, 2L)) "x <- rev(x); y <- rev(y)  # the points in the second worker's order"))
}

# A double as R code that reads back as exactly that double.
double_code <- function(v) {
  ifelse(is.na(v) & !is.nan(v), "NA", ifelse(is.nan(v), "NaN", ifelse(is.infinite(v),
         ifelse(v > 0, "Inf", "-Inf"), sprintf("%a", v))))
}
matrix_code <- function(m) sprintf("matrix(c(%s), ncol = %d)", paste(double_code(as.vector(m)), collapse = ", "), ncol(m))

# The lines that close a repro: what cs2cs gave for the call, set beside
# what Cartex gives.
repro_tail <- function(record) {
  d <- record$difference
  if (record$kind == "check") {
    return(c(sprintf("expected <- %s  # whether cs2cs sets the definition up", deparse(d$expected)),
             "print(c(got = got, expected = expected))", "identical(got, expected)"))
  }
  if (record$kind == "explain") {
    return(c(sprintf("rows <- c(%sL)  # %s points differ; the first of them", paste(d$rows, collapse = "L, "), d$count),
             "print(data.frame(x = x[rows], y = y[rows], explained = got[rows], called = called[rows, ]))"))
  }
  if (grepl("^cs2cs", d$signature)) {
    return(c(sprintf("# cs2cs (status %d): %s", record$cs2cs$status,
                     paste(tail(record$cs2cs$messages, 4), collapse = " | "))))
  }
  if (!length(d$rows)) {
    return(c(sprintf("expected <- %s  # cs2cs's answer, first rows", matrix_code(d$expected)),
             "print(list(got = head(got, 4), expected = expected))"))
  }
  c(sprintf("rows <- c(%sL)  # %s rows differ (%s); the first of them", paste(d$rows, collapse = "L, "),
            d$count, d$signature),
    sprintf("expected <- %s  # cs2cs -f %%.17g at that point", matrix_code(d$expected)),
    "print(cbind(row = rows, x = x[rows], y = y[rows], got = got[rows, , drop = FALSE], expected = expected), digits = 17)",
    "identical(got[rows, , drop = FALSE], expected)")
}

# Runs a scenario's session (its first `upto` steps) in a fresh R process;
# the records of its calls, and how the process ended.
run_session <- function(scenario, context, upto = length(scenario$steps)) {
  scenario$steps <- scenario$steps[seq_len(upto)]
  folder <- tempfile(sprintf("scenario%d-", scenario$index), tmpdir = context$out)
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  context$root <- file.path(folder, "root")
  context$results <- file.path(folder, "results.rds")
  script <- file.path(folder, "session.R")
  writeLines(session_code(scenario, context), script)
  err <- file.path(folder, "stderr")
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
                    stdout = FALSE, stderr = err, timeout = context$timeout)
  records <- if (file.exists(context$results)) readRDS(context$results) else list()
  list(status = status, records = records, stderr = tail(readLines(err, warn = FALSE), 6))
}

# The first difference of a session: a call's record, or the session's end
# when it died before its last call; NULL when it had none.
first_failure <- function(session, scenario) {
  for (record in session$records) if (!is.null(record$difference)) return(record)
  calls <- Filter(function(s) s$type != "change", scenario$steps)
  done <- vapply(session$records, `[[`, numeric(1), "step")
  missing <- Filter(function(s) !s$id %in% done, calls)
  if (session$status != 0 || length(missing)) {
    next_call <- if (length(missing)) missing[[1]]$id else calls[[length(calls)]]$id
    return(list(step = next_call, kind = "session",
                difference = list(signature = sprintf("the session ended with status %d: %s", session$status,
                                                      paste(session$stderr, collapse = " | ")))))
  }
  NULL
}

# Drops, one at a time, the steps before the failing call that it does not
# need: the shortest session still failing the same way, within the time.
shrink <- function(scenario, failure, context) {
  scenario$steps <- Filter(function(s) s$id <= failure$step, scenario$steps)
  i <- 1
  while (i < length(scenario$steps) && Sys.time() < context$deadline) {
    candidate <- scenario
    candidate$steps <- candidate$steps[-i]
    session <- run_session(candidate, context)
    again <- first_failure(session, candidate)
    if (!is.null(again) && again$step == failure$step &&
        identical(again$difference$signature, failure$difference$signature)) {
      scenario <- candidate
      failure <- again
    } else {
      i <- i + 1
    }
  }
  list(scenario = scenario, failure = failure)
}

# Runs one scenario; its counts and, when it differed, its repro.
run_scenario <- function(index, context) {
  if (Sys.time() >= context$deadline) return(NULL)
  scenario <- draw_scenario(context$seed, index, context$grids, context$network, context$slow_remake)
  session <- run_session(scenario, context)
  failure <- first_failure(session, scenario)
  calls <- length(session$records)
  hung <- sum(vapply(session$records, function(r) isTRUE(r$cs2cs$outcome %in% c("hang", "unchecked")), logical(1)))
  held <- sum(vapply(session$records, function(r) isTRUE(r$held), logical(1)))
  transforms <- Filter(function(r) identical(r$kind, "transform"), session$records)
  drawn <- list(shapes = scenario$shapes, repeats = scenario$repeats,
                repeats_after_change = scenario$repeats_after_change, transforms = length(transforms),
                finite = sum(vapply(transforms, function(r) r$finite > 0, logical(1))))
  if (is.null(failure)) return(list(index = index, calls = calls, hung = hung, held = held, passed = TRUE, drawn = drawn))
  if (!context$repros) {
    return(list(index = index, calls = calls, hung = hung, held = held, passed = FALSE, repro = character(),
                signature = failure$difference$signature, drawn = drawn))
  }
  shrunk <- shrink(scenario, failure, context)
  failure <- shrunk$failure
  call <- Filter(function(s) s$id == failure$step, shrunk$scenario$steps)[[1]]
  what <- if (call$type == "check") sprintf("pjcheckcrs(%s)", call$def$text) else
    sprintf("pjtransform3(%s, %s, %s)", if (is.null(failure$n)) "x, y" else paste(failure$n, "points"),
            call$src$text, call$dst$text)
  repro <- c(sprintf("# seed %d, scenario %d (%s), PROJ %s, Cartex from %s", context$seed, index, scenario$theme,
                     context$release, context$lib),
             sprintf("# %s: %s", what, failure$difference$signature),
             sprintf("# Run: R_LIBS=%s Rscript THIS_FILE", context$lib),
             session_code(shrunk$scenario, context, oracle = FALSE, failure = failure),
             if (failure$kind != "session") repro_tail(failure))
  list(index = index, calls = calls, hung = hung, held = held, passed = FALSE, repro = repro,
       signature = failure$difference$signature, drawn = drawn)
}

# What the scenarios run drew: how many of them had each shape of session,
# and how many of their calls repeated a pair (after a change or not) and
# compared finite coordinates with cs2cs.
print_drawn <- function(results) {
  shapes <- table(unlist(lapply(results, function(r) r$drawn$shapes)))
  total <- function(field) sum(vapply(results, function(r) as.numeric(r$drawn[[field]]), numeric(1)))
  cat(sprintf("Drawn: %s\n", paste(sprintf("%s %d", names(shapes), as.integer(shapes)), collapse = ", ")))
  cat(sprintf("Calls: %d transformations, %d with finite coordinates to compare; %d repeated a pair, %d after a change\n",
              total("transforms"), total("finite"), total("repeats"), total("repeats_after_change")))
}

# ---------------------------------------------------------------------------
# The run.

# The options, from name=value arguments and their defaults.
harness_options <- function(args) {
  values <- list(seed = as.integer(Sys.time()) %% 100000L, scenarios = 200L, seconds = 600,
                 workers = max(1L, length(parallel::mcaffinity() %||% seq_len(parallel::detectCores()))),
                 only = NA_integer_, out = "", repros = "yes", timeout = 1200)
  for (arg in args) {
    key <- sub("=.*", "", arg)
    if (!key %in% names(values) || !grepl("=", arg)) stop("unknown argument ", arg)
    value <- sub("^[^=]*=", "", arg)
    if (nzchar(value)) values[[key]] <- if (key %in% c("out", "repros")) value else as.numeric(strsplit(value, ",")[[1]])
  }
  values
}

# The release's data folder: PROJ_DATA's or PROJ_LIB's folder holding proj.db,
# else the share/proj beside cs2cs.
release_data <- function() {
  found <- system_proj_data()
  beside <- file.path(dirname(dirname(Sys.which("cs2cs"))), "share", "proj")
  if (!nzchar(Sys.getenv("PROJ_DATA")) && !nzchar(Sys.getenv("PROJ_LIB")) &&
      file.exists(file.path(beside, "proj.db"))) beside else found
}

# The grids to copy: from the release's data folder, else from proj-data's.
grid_sources <- function(data) {
  paths <- vapply(grid_names, function(name) {
    found <- file.path(c(data, "/usr/share/proj"), name)
    found <- found[file.exists(found)]
    if (length(found)) found[[1]] else ""
  }, character(1))
  as.list(paths[nzchar(paths)])
}

main <- function() {
  top <- normalizePath(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))), ".."))
  helper <- file.path(top, "tests", "testthat", "helper-cartex.R")
  source(helper)
  options <- harness_options(commandArgs(trailingOnly = TRUE))
  if (Sys.which("cs2cs") == "") stop("cs2cs is not on PATH")
  data <- release_data()
  # Outside R's own temporary folder, which goes when the run ends.
  out <- if (nzchar(options$out)) options$out else
    file.path(Sys.getenv("TMPDIR", "/tmp"), sprintf("cartex-harness-%d-%d", as.integer(options$seed), Sys.getpid()))
  dir.create(out, recursive = TRUE, showWarnings = FALSE)
  banner <- suppressWarnings(system2("cs2cs", stdout = TRUE, stderr = TRUE, env = cs2cs_env()))
  # The sessions read the oracle from a copy, which an edit of the checkout
  # during the run cannot reach half-written.
  oracle <- file.path(out, "harness.R")
  file.copy(file.path(top, "tools", "harness.R"), oracle, overwrite = TRUE)
  context <- list(seed = as.integer(options$seed), data = data, grids = grid_sources(data),
                  network = isTRUE(Cartex::pjlibrary()$downloads),
                  harness = normalizePath(oracle), helper = helper,
                  out = normalizePath(out), timeout = options$timeout,
                  release = sub("^Rel\\. ([^,]*),.*", "\\1", grep("^Rel\\.", banner, value = TRUE)[1]),
                  # PROJ 7.0 to 8.1 search for the operation again after each
                  # point a failed download spent (some 20 ms a point).
                  slow_remake = local({ v <- numeric_version(Cartex::pjlibrary()$proj_running)
                                        v >= "7.0" && v < "8.2" }),
                  lib = dirname(find.package("Cartex")), repros = options$repros != "no",
                  deadline = Sys.time() + options$seconds)
  indices <- if (is.na(options$only[1])) seq_len(options$scenarios) else options$only
  cat(sprintf("Harness: seed %d, up to %d scenarios in %g s over %d workers; PROJ %s, data %s, Cartex %s\n",
              context$seed, length(indices), options$seconds, options$workers, context$release, data, context$lib))
  started <- Sys.time()
  results <- parallel::mclapply(indices, run_scenario, context = context,
                                mc.cores = options$workers, mc.preschedule = FALSE)
  seconds <- as.numeric(Sys.time() - started, units = "secs")
  crashed <- vapply(results, function(r) inherits(r, "try-error"), logical(1))
  if (any(crashed)) stop("the harness itself failed: ", results[crashed][[1]])
  results <- Filter(Negate(is.null), results)
  unrun <- length(indices) - length(results)
  failed <- Filter(function(r) !r$passed, results)
  for (r in Filter(function(r) length(r$repro) > 0, failed)) {
    file <- file.path(context$out, sprintf("repro-%d-%d.R", context$seed, r$index))
    writeLines(r$repro, file)
    cat("\n", paste(r$repro, collapse = "\n"), "\n", sep = "")
  }
  calls <- sum(vapply(results, `[[`, numeric(1), "calls"))
  hung <- sum(vapply(results, `[[`, numeric(1), "hung"))
  held <- sum(vapply(results, `[[`, numeric(1), "held"))
  cat(sprintf("\nSeed %d: %d scenarios and %d calls tried in %.0f s (%.2f scenarios/s, %.1f calls/s)%s%s%s\n",
              context$seed, length(results), calls, seconds, length(results) / seconds, calls / seconds,
              if (hung) sprintf(paste("; %d calls not compared, cs2cs not ending within %g s and 2 ms a point",
                                      "or a failed point before more than 100 with the network on"),
                                hung, cs2cs_seconds(0)) else "",
              if (held) sprintf("; %d calls refused, PROJ 6 holding a grid whose file changed", held) else "",
              if (length(failed)) paste0("; repros in ", context$out) else ""))
  if (!context$repros) {
    for (r in failed) cat(sprintf("scenario %d: %s\n", r$index, r$signature))
  }
  print_drawn(results)
  # What was asked and not run counts as failed: a run that stops at its time
  # has not shown what it was asked to show.
  if (unrun) cat(sprintf("%d of the %d scenarios asked for were not run within %g s\n", unrun, length(indices), options$seconds))
  cat(sprintf("%d passed, %d failed\n", length(results) - length(failed), length(failed) + unrun))
  if ((!length(failed) || !context$repros) && !nzchar(options$out)) unlink(out, recursive = TRUE)
  quit(status = if (length(failed) || unrun || !length(results)) 1 else 0)
}

if (sys.nframe() == 0L) main()
