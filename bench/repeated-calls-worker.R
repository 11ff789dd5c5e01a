# One engine's loops of calls for one pair of systems, in a process of its
# own, so that its first call is the first of a session; bench/repeated-calls.R
# runs it as
#   Rscript bench/repeated-calls-worker.R ENGINE SRC DST POINTS BUDGET CALLS...
# ENGINE is Cartex, "Cartex, no cache", sf, terra or "R entry point alone"
# (bench/entry-point.cpp: what any R function of this shape costs), SRC and
# DST as that engine takes them; POINTS the points of each call; one loop for
# each CALLS, one after another, each stopped once it has taken BUDGET
# seconds.
# bench/repeated-calls-worker.py does the same with pyproj.
args <- commandArgs(trailingOnly = TRUE)
engine <- args[1]
src <- args[2]
dst <- args[3]
points <- as.integer(args[4])
budget <- as.numeric(args[5])
loops <- as.integer(args[-(1:5)])

# The package or library is loaded before the clock starts: the first call's
# figure is what the call costs, not what loading costs.
call <- switch(engine,
  "Cartex" = , "Cartex, no cache" = {
    library(Cartex)
    if (engine == "Cartex, no cache") options(Cartex.cache = FALSE)
    function(x, y) pjtransform3(x, y, src, dst)
  },
  "R entry point alone" = {
    Rcpp::sourceCpp("bench/entry-point.cpp")
    function(x, y) entry_point_alone(x, y, src, dst)
  },
  sf = {
    loadNamespace("sf")
    function(x, y) sf::sf_project(src, dst, cbind(x, y), warn = FALSE)
  },
  terra = {
    loadNamespace("terra")
    function(x, y) terra::project(cbind(x, y), src, dst)
  },
  stop("unknown engine: ", engine)
)

# One point where every pair's system is defined, or a line of points
# around it; the same as the python worker's.
if (points == 1) {
  x <- 9
  y <- 45
} else {
  x <- 8 + 2 * (seq_len(points) - 1) / (points - 1)
  y <- 44 + 2 * (seq_len(points) - 1) / (points - 1)
}

# Calls are timed in blocks of 10 (a loop of one call alone), so that the
# clock's own cost, some microseconds in R, stays out of a call's figure.
now <- function() unclass(Sys.time())
for (calls in loops) {
  block <- min(10L, calls)
  per_call <- numeric(0)
  run <- 0L
  start <- now()
  repeat {
    before <- now()
    for (i in seq_len(block)) call(x, y)
    after <- now()
    run <- run + block
    per_call <- c(per_call, (after - before) / block)
    if (run >= calls || after - start >= budget) break
  }
  cat(sprintf("%d,%d,%.6f,%.6f\n", calls, run, after - start, median(per_call) * 1e3))
}
