# What the benchmarks share, with no side effects: a clock, a race of
# functions, what a worker does with one file of points, the pairs of systems
# that the EPSG benchmarks time, the python that has pyproj, and where
# results go. The benchmarks run from the top folder.

seconds <- function(expr) {
  start <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - start
}

# Median seconds of each function over `rounds` interleaved rounds; the order
# turns every round so that none always runs right after another.
race <- function(functions, rounds) {
  times <- matrix(NA_real_, rounds, length(functions), dimnames = list(NULL, names(functions)))
  for (i in seq_len(rounds)) {
    order <- (seq_along(functions) + i - 2) %% length(functions) + 1
    for (j in order) times[i, j] <- seconds(functions[[j]]())
  }
  apply(times, 2, median)
}

# What a worker does with one file: read it (x values, then y values),
# transform it, write the result beside it; answers the number of points.
transform_part <- function(part, src, dst) {
  values <- readBin(part, "double", n = file.size(part) / 8)
  n <- length(values) / 2
  result <- Cartex::pjtransform3(values[seq_len(n)], values[n + seq_len(n)], src, dst)
  writeBin(as.vector(result), sub("\\.bin$", "-result.bin", part))
  n
}

# One +proj= pair and +init=epsg: pairs from 4326: on one geographic system
# (3857, 32632) and with a datum change (27700, 2154, 3035). A code stands for
# +init=epsg:N in Cartex's definitions and for EPSG:N in sf's, terra's and
# pyproj's, as their users write it.
epsg_pairs <- list(
  "+proj= WGS 84 to UTM 32" = c("+proj=longlat +datum=WGS84", "+proj=utm +zone=32 +datum=WGS84"),
  "4326 to 3857" = c(4326, 3857), "4326 to 32632" = c(4326, 32632),
  "4326 to 27700" = c(4326, 27700), "4326 to 2154" = c(4326, 2154),
  "4326 to 3035" = c(4326, 3035)
)
definition <- function(system) if (grepl("^[0-9]+$", system)) paste0("+init=epsg:", system) else system
authority <- function(system) if (grepl("^[0-9]+$", system)) paste0("EPSG:", system) else system

# The first python on PATH, or Debian's, that has pyproj; NA when none has.
python_with_pyproj <- function() {
  Filter(function(p) nzchar(p) && system2(p, c("-c", shQuote("import pyproj")),
                                          stdout = FALSE, stderr = FALSE) == 0,
         c(Sys.which("python3"), "/usr/bin/python3"))[1]
}

# The path of result file `name`: in bench/results/, which git tracks, only
# when CARTEX_BENCH_RECORD is "yes" (make bench RECORD=yes), and a plot then
# in vignettes/, beside the guide that shows it; otherwise in bench/latest/,
# which git ignores.
result_file <- function(name) {
  record <- identical(Sys.getenv("CARTEX_BENCH_RECORD"), "yes")
  folder <- if (!record) "bench/latest" else if (grepl("\\.png$", name)) "vignettes" else "bench/results"
  dir.create(folder, showWarnings = FALSE)
  file.path(folder, name)
}
