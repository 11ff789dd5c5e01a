# What the cache of set-ups holds in memory: the C heap in use (glibc's
# mallinfo2, bench/heap.cpp) after one-point calls of 10,000 distinct +proj=
# pairs, with the cache on and with it off, each in a fresh process, and what
# that is per kept pair. Writes cache-memory.csv (bench/results/ with
# RECORD=yes, see bench/common.R). Run it with `make bench`, from the top folder.
args <- commandArgs(trailingOnly = TRUE)
pairs <- 10000

if (length(args) == 2 && args[1] == "child") {
  # One session: the heap after a first call, then after all the pairs.
  library(Cartex)
  options(Cartex.cache = args[2] == "on")
  Rcpp::sourceCpp("bench/heap.cpp")
  wgs84 <- "+proj=longlat +datum=WGS84"
  pjtransform3(9, 45, wgs84, "+proj=utm +zone=32 +datum=WGS84")
  invisible(gc())
  before <- heap_in_use()
  for (i in seq_len(pairs)) {
    pjtransform3(9, 45, wgs84, sprintf("+proj=utm +zone=32 +datum=WGS84 +x_0=%d", i))
  }
  invisible(gc())
  cat(before, heap_in_use(), "\n")
  quit(save = "no")
}

source("bench/common.R")
rscript <- file.path(R.home("bin"), "Rscript")
measure <- function(mode) {
  out <- system2(rscript, c("--vanilla", "bench/cache-memory.R", "child", mode), stdout = TRUE)
  as.numeric(strsplit(trimws(out[length(out)]), " ")[[1]])
}
on <- measure("on")
off <- measure("off")
# The cache's size, as src/setups.cpp sets it.
kept <- as.integer(sub(".*= *([0-9]+);.*", "\\1",
                       grep("kMaxSetups =", readLines("src/setups.cpp"), value = TRUE, fixed = TRUE)))
stopifnot(length(kept) == 1, !is.na(kept))
result <- data.frame(
  pairs = pairs,
  heap_growth_cache_on_MB = signif((on[2] - on[1]) / 1e6, 3),
  heap_growth_cache_off_MB = signif((off[2] - off[1]) / 1e6, 3),
  pairs_kept = kept,
  kB_per_kept_pair = signif(((on[2] - on[1]) - (off[2] - off[1])) / kept / 1e3, 3)
)
cat(sprintf("\nThe C heap after one-point calls of %s distinct pairs, against after the first call:\n",
            format(pairs, big.mark = ",")))
print(result, row.names = FALSE, right = FALSE)
write.csv(result, result_file("cache-memory.csv"), row.names = FALSE)
