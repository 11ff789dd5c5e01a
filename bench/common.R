# What the benchmarks share, with no side effects: a clock, a race of
# functions, what a worker does with one file of points, and where results
# go. The benchmarks run from the top folder.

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
