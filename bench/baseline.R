# What the benchmarks share: the package, the library baseline compiled from
# bench/baseline.cpp, and a clock. The benchmarks run from the top folder.
library(Cartex)

Sys.setenv(PKG_CPPFLAGS = system("pkg-config --cflags proj", intern = TRUE),
           PKG_LIBS = system("pkg-config --libs proj", intern = TRUE))
Rcpp::sourceCpp("bench/baseline.cpp")

wgs84 <- "+proj=longlat +datum=WGS84"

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
