# Calls both functions tens of thousands of times down every path and watches
# the process's resident memory after a warm-up: a handle or an R object kept
# behind by a call shows up as growth. Fails when growth passes 1 MB.
library(Cartex)

wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"
mars <- "+proj=longlat +R=3396190"
x <- c(9, 10, 11, 9)
y <- c(45, 50, 91, 46)

paths <- list(
  success = function() pjtransform3(x, y, wgs84, utm32),
  unusable_source = function() pjtransform3(x, y, "+proj=nonesuch", utm32),
  unusable_destination = function() pjtransform3(x, y, wgs84, "+proj=utm +zone=99"),
  no_operation = function() pjtransform3(x, y, mars, wgs84),
  failing_points = function() pjtransform3(c(9, 9), c(91, -91), wgs84, utm32),
  short_y = function() try(pjtransform3(x, 1, wgs84, utm32), silent = TRUE),
  not_a_string = function() try(pjtransform3(x, y, 1, utm32), silent = TRUE),
  not_numbers = function() try(pjtransform3("a", y, wgs84, utm32), silent = TRUE),
  check_usable = function() pjcheckcrs(utm32),
  check_unusable = function() pjcheckcrs("+proj=nonesuch"),
  check_two_strings = function() try(pjcheckcrs(c(wgs84, utm32)), silent = TRUE)
)

resident_mb <- function() {
  invisible(gc(full = TRUE))
  line <- grep("^VmRSS:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
round_of_calls <- function(times) {
  for (i in seq_len(times)) for (path in paths) path()
}

rounds <- as.integer(Sys.getenv("CARTEX_SOAK_ROUNDS", "4000"))
checkpoints <- 5
# Warm-up: the library's caches fill, and R sizes its heap anew after its
# first full collection, so the warm-up has one in the middle.
round_of_calls(rounds / 4)
invisible(gc(full = TRUE))
round_of_calls(rounds / 4)
start <- resident_mb()
cat(sprintf("after warm-up: %.1f MB resident\n", start))
for (k in seq_len(checkpoints)) {
  round_of_calls(rounds / checkpoints)
  now <- resident_mb()
  cat(sprintf("after %6d calls: %.1f MB (%+.2f MB)\n",
              k * rounds / checkpoints * length(paths), now, now - start))
}
growth <- now - start
cat(sprintf("growth after warm-up: %.2f MB (limit 1 MB)\n", growth))
quit(status = if (growth < 1) 0 else 1)
