# What one call costs before its first point: one-point calls from WGS 84 to
# systems given in the ways users give them, medians over repeated calls.
# With the cache of set-ups off, every call sets up both systems and looks up
# the operation between them, which for +init=epsg: codes is a search of the
# library's database (bench/repeated-calls.R times the calls the cache serves). Writes
# setup.csv (into bench/results/ with RECORD=yes, see bench/common.R). Run it
# with `make bench`, from the top folder.
library(Cartex)
source("bench/common.R")
options(Cartex.cache = FALSE)

wgs84 <- "+proj=longlat +datum=WGS84"
targets <- c(
  "+proj=utm +zone=32 +datum=WGS84",
  "+proj=merc +datum=WGS84",
  "+proj=longlat +ellps=intl +towgs84=-87,-98,-121",
  "+init=epsg:3857",
  "+init=epsg:32632",
  "+init=epsg:27700"
)

# Milliseconds per call of f: the median of 5 rounds of enough calls to take
# about 0.2 s, so that the clock's resolution does not matter.
milliseconds <- function(f) {
  once <- max(seconds(f()), 1e-4)
  calls <- max(1, round(0.2 / once))
  rounds <- vapply(1:5, function(i) seconds(for (j in seq_len(calls)) f()), 0)
  median(rounds) / calls * 1e3
}

results <- do.call(rbind, lapply(targets, function(dst) {
  invisible(pjtransform3(9, 45, wgs84, dst))  # the library's caches, once
  data.frame(
    definition = dst,
    check_ms = signif(milliseconds(function() pjcheckcrs(dst)), 2),
    one_point_call_ms = signif(milliseconds(function() pjtransform3(9, 45, wgs84, dst)), 2)
  )
}))
options(width = 200)
print(results, row.names = FALSE, right = FALSE)
write.csv(results, result_file("setup.csv"), row.names = FALSE)
cat(sprintf("wrote %s\n", result_file("setup.csv")))
