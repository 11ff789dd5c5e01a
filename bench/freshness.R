# What it costs to make sure a kept pair is still what a fresh process would
# make, in one run:
# - a kept one-point call of a +proj= pair, +init=epsg: pairs and a pair with
#   a grid, each in a fresh process (the check is the context's, so a pair
#   pays for every path looked at in its session), beside the same R entry
#   point doing no work at all (bench/entry-point.cpp): microseconds a call,
#   the best of 5 loops of 20,000 calls;
# - the system calls a kept call makes, counted by strace where it is
#   installed;
# - 400 one-point calls each with a pair never set up before (+x_0= differs),
#   with the cache on and off, against the library set up bare for each
#   (bench/baseline.cpp's baseline_transform, no context of its own).
# Writes freshness.csv (bench/results/ with RECORD=yes, see bench/common.R).
# Run it with `make bench`, from the top folder.
source("bench/common.R")

rscript <- file.path(R.home("bin"), "Rscript")
grid_data <- Filter(function(d) file.exists(file.path(d, "ntf_r93.gsb")),
                    c(strsplit(Sys.getenv("PROJ_DATA"), ":")[[1]], "/usr/share/proj"))
pairs <- list(
  "+proj= WGS 84 to UTM 32" = c("+proj=longlat +datum=WGS84", "+proj=utm +zone=32 +datum=WGS84"),
  "4326 to 3857" = c("+init=epsg:4326", "+init=epsg:3857"),
  "4326 to 27700" = c("+init=epsg:4326", "+init=epsg:27700"),
  "NTF grid to WGS 84" = if (length(grid_data))
    c("+proj=longlat +ellps=clrk80ign +nadgrids=ntf_r93.gsb", "+proj=longlat +datum=WGS84")
)
pairs <- Filter(Negate(is.null), pairs)

# R code that makes the pair's first call, then times loops of kept calls
# and, when marks is set, writes a line to standard error around one call
# (for strace to count what lies between).
kept_code <- function(pair, call = "Cartex::pjtransform3") {
  c(sprintf("src <- %s; dst <- %s", deparse(pair[1]), deparse(pair[2])),
    sprintf("f <- %s", call),
    "invisible(f(2.35, 48.85, src, dst)); invisible(f(2.35, 48.85, src, dst))",
    "if (nzchar(Sys.getenv('MARKS'))) { cat('MARK\\n', file = stderr()); invisible(f(2.35, 48.85, src, dst)); cat('MARK\\n', file = stderr()); quit() }",
    "best <- min(replicate(5, system.time(for (i in 1:20000) f(2.35, 48.85, src, dst))[['elapsed']]))",
    "cat(best / 20000 * 1e6, '\\n')")
}

run_code <- function(code, env = character(), prefix = character()) {
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  on.exit(unlink(script))
  if (length(prefix)) {
    return(system2(prefix[1], c(prefix[-1], rscript, "--vanilla", script), stdout = TRUE, stderr = TRUE,
                   env = env))
  }
  system2(rscript, c("--vanilla", script), stdout = TRUE, env = env)
}

# The system calls between the two marks, as strace -f writes them.
syscalls_of_kept_call <- function(pair) {
  if (!nzchar(Sys.which("strace"))) return(NA_character_)
  log <- tempfile()
  on.exit(unlink(log))
  run_code(kept_code(pair), env = "MARKS=yes", prefix = c("strace", "-f", "-o", log))
  lines <- readLines(log)
  marks <- grep('write\\(2, "MARK', lines)
  between <- lines[seq_len(length(lines)) > marks[1] & seq_len(length(lines)) < marks[2]]
  calls <- sub("^[0-9]+ +([a-z_0-9]+)\\(.*", "\\1", between)
  calls <- calls[!calls %in% c("getrusage")]  # R's own, for system.time
  if (!length(calls)) "none" else paste(calls, collapse = " ")
}

entry_point <- local({
  code <- c("Rcpp::sourceCpp('bench/entry-point.cpp')", kept_code(pairs[[1]], "entry_point_alone"))
  as.numeric(run_code(code))
})
kept <- do.call(rbind, lapply(names(pairs), function(name) {
  data.frame(kind = "kept one-point call", pair = name,
             cartex_us = round(as.numeric(run_code(kept_code(pairs[[name]]))), 2),
             entry_point_alone_us = round(entry_point, 2),
             syscalls = syscalls_of_kept_call(pairs[[name]]))
}))

# Calls whose pair is new each time, against the library alone.
fresh_code <- c(
  "library(Cartex)", "source('bench/baseline.R')",
  "src <- '+proj=longlat +datum=WGS84'",
  "dst <- function(i, base) sprintf('+proj=utm +zone=32 +datum=WGS84 +x_0=%d', base + i)",
  "run <- function(f, base) system.time(for (i in 1:400) f(2.35, 48.85, src, dst(i, base)))[['elapsed']]",
  "times <- sapply(1:5, function(round) c(",
  "  on = { options(Cartex.cache = TRUE); run(pjtransform3, round * 1e4) },",
  "  off = { options(Cartex.cache = FALSE); run(pjtransform3, round * 1e4 + 1000) },",
  "  bare = run(baseline_transform, round * 1e4 + 2000)))",
  "cat(apply(times, 1, median) / 400 * 1e6, '\\n')")
fresh <- as.numeric(strsplit(trimws(tail(run_code(fresh_code), 1)), " +")[[1]])
new_pairs <- data.frame(kind = c("new pair each call, cache on", "new pair each call, cache off"),
                        pair = "+proj=longlat to +proj=utm +x_0=N",
                        cartex_us = round(fresh[1:2], 1), entry_point_alone_us = NA, syscalls = NA,
                        bare_library_us = round(fresh[3], 1), ratio_to_bare = round(fresh[1:2] / fresh[3], 3))
kept$bare_library_us <- NA
kept$ratio_to_bare <- NA
results <- rbind(kept, new_pairs)
results$measured <- format(Sys.time(), "%Y-%m-%d")
options(width = 250)
print(results, row.names = FALSE, right = FALSE)
write.csv(results, result_file("freshness.csv"), row.names = FALSE)
cat(sprintf("wrote %s\n", result_file("freshness.csv")))
