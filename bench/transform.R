# Times pjtransform3 against the cheapest stateless use of PROJ (baseline.cpp
# beside this file), in one process, calls interleaved, medians compared; and
# measures a call's peak memory. Run it with `make bench`, from the top folder.
source("bench/baseline.R")

targets <- c("UTM zone 32" = "+proj=utm +zone=32 +datum=WGS84",
             "Mercator" = "+proj=merc +datum=WGS84")

# Bytes by which the process's peak resident size grows during expr.
peak_growth <- function(expr) {
  invisible(gc(full = TRUE))
  before <- resident("VmRSS")
  writeLines("5", "/proc/self/clear_refs")  # resets the peak (VmHWM) to now
  force(expr)
  resident("VmHWM") - before
}
resident <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}

# Each measure has a goal: the highest ratio to the baseline that the package
# allows itself, the baseline being what the library costs on its own.
rows <- list()
add_row <- function(what, module, baseline, goal) {
  rows[[length(rows) + 1]] <<- data.frame(
    measure = what, Cartex = module, baseline = baseline,
    ratio = sprintf("%.3f", module / baseline), goal = sprintf("<= %.2f", goal),
    met = if (round(module / baseline, 3) <= goal) "yes" else "no"
  )
}

set.seed(1)
n <- 2e6
x <- runif(n, 5, 13)
y <- runif(n, 40, 55)
for (name in names(targets)) {
  dst <- targets[[name]]
  t <- race(list(function() pjtransform3(x, y, wgs84, dst),
                 function() baseline_transform(x, y, wgs84, dst)), rounds = 21)
  add_row(sprintf("2e6 points to %s, ms", name), round(t[1] * 1e3, 1), round(t[2] * 1e3, 1), 1.03)
}

calls <- 200
t <- race(list(function() for (i in seq_len(calls)) pjtransform3(9, 45, wgs84, targets[[1]]),
               function() for (i in seq_len(calls)) baseline_transform(9, 45, wgs84, targets[[1]])),
          rounds = 11)
add_row("one-point call, us", round(t[1] / calls * 1e6, 1), round(t[2] / calls * 1e6, 1), 1.10)

big <- 1e7
bx <- runif(big, 5, 13)
by <- runif(big, 40, 55)
invisible(pjtransform3(bx[1:10], by[1:10], wgs84, targets[[1]]))  # the library's caches, once
result_size <- 16 * big
growth <- peak_growth(pjtransform3(bx, by, wgs84, targets[[1]]))
add_row("peak memory for 1e7 points, MB (baseline: the result)",
        round(growth / 1e6, 1), round(result_size / 1e6, 1), 1.05)

options(width = 200)
table <- do.call(rbind, rows)
print(table, row.names = FALSE, right = FALSE)
cat("\ngoal: the highest ratio to the baseline (the library used directly) that the package allows\n",
    "itself. A miss (met: no) means a call costs more than that beside the library. The times are\n",
    "medians of interleaved calls, yet on a busy machine they differ by some 5% from run to run:\n",
    "repeat a time that misses on a quiet machine before taking it for a slowdown.\n", sep = "")
