# How soon an interrupt (Ctrl-C) stops a call of 4e7 points that is under way:
# a child R process runs the call, this one sends it SIGINT and compares the
# clock at the signal with the clock at which the child caught the interrupt.
folder <- tempfile("interrupt")
dir.create(folder)
ready <- file.path(folder, "ready")
caught <- file.path(folder, "caught")
script <- file.path(folder, "child.R")
writeLines(c(
  "library(Cartex)",
  "n <- 4e7; x <- runif(n, 5, 13); y <- runif(n, 40, 55)",
  sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(ready)),
  "r <- tryCatch(pjtransform3(x, y, '+proj=longlat +datum=WGS84', '+proj=utm +zone=32 +datum=WGS84'),",
  sprintf("  interrupt = function(e) writeLines(format(as.numeric(Sys.time()), digits = 17), %s))", deparse(caught))
), script)

latencies <- numeric()
for (round in 1:5) {
  unlink(c(ready, caught))
  system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
          stdout = FALSE, stderr = FALSE, wait = FALSE)
  while (!file.exists(ready) || length(readLines(ready)) != 1) Sys.sleep(0.01)
  Sys.sleep(1 + runif(1))  # well into the transformation
  sent <- as.numeric(Sys.time())
  tools::pskill(as.integer(readLines(ready)), tools::SIGINT)
  while (!file.exists(caught) || length(readLines(caught)) != 1) Sys.sleep(0.01)
  latencies[round] <- as.numeric(readLines(caught)) - sent
}
cat(sprintf("interrupt to stop, 4e7 points, 5 rounds: median %.1f ms, max %.1f ms (goal <= 100 ms: %s)\n",
            median(latencies) * 1e3, max(latencies) * 1e3, if (max(latencies) <= 0.1) "met" else "missed"))
cat("A miss means Ctrl-C waits noticeably for the piece under way to finish.\n")
