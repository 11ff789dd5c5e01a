# Nanoseconds per point against batch size, from 1 to 1e7 points, for three
# operations: Cartex, the library baseline (bench/baseline.cpp) and, where they
# are installed, sf::sf_project and terra::project. Writes sweep.csv and
# sweep.png (into bench/results/ with RECORD=yes, see bench/common.R). Run it
# with `make bench-sweep`, from the top folder.
source("bench/baseline.R")

operations <- c(
  "WGS 84 to UTM zone 32" = "+proj=utm +zone=32 +datum=WGS84",
  "WGS 84 to Mercator" = "+proj=merc +datum=WGS84",
  "datum change (+towgs84)" = "+proj=longlat +ellps=intl +towgs84=-87,-98,-121"
)
sizes <- 10^(0:7)

methods <- list(
  Cartex = function(x, y, dst) pjtransform3(x, y, wgs84, dst),
  baseline = function(x, y, dst) baseline_transform(x, y, wgs84, dst)
)
if (requireNamespace("sf", quietly = TRUE)) {
  methods$sf <- function(x, y, dst) sf::sf_project(wgs84, dst, cbind(x, y), warn = FALSE)
}
if (requireNamespace("terra", quietly = TRUE)) {
  methods$terra <- function(x, y, dst) terra::project(cbind(x, y), wgs84, dst)
}

set.seed(1)
all_x <- runif(max(sizes), 5, 13)
all_y <- runif(max(sizes), 40, 55)

# One call of each first, so that no method pays for the library's caches.
for (method in methods) invisible(method(all_x[1:10], all_y[1:10], operations[[1]]))

rows <- list()
for (operation in names(operations)) {
  dst <- operations[[operation]]
  for (n in sizes) {
    x <- all_x[seq_len(n)]
    y <- all_y[seq_len(n)]
    calls <- max(1, min(200, 1e5 / n))  # enough calls per timing to be measurable
    rounds <- if (n >= 1e7) 3 else if (n >= 1e6) 5 else 9
    timed <- lapply(methods, function(method) function() for (i in seq_len(calls)) method(x, y, dst))
    t <- race(timed, rounds)
    rows[[length(rows) + 1]] <- data.frame(
      operation = operation, method = names(methods), points = n, calls = calls,
      seconds = unname(t), ns_per_point = unname(t) / (calls * n) * 1e9
    )
    cat(sprintf("%-24s %8.0f points: %s\n", operation, n,
                paste(sprintf("%s %.0f ns", names(methods), t / (calls * n) * 1e9), collapse = ", ")))
  }
}
results <- do.call(rbind, rows)

write.csv(results, result_file("sweep.csv"), row.names = FALSE)

png(result_file("sweep.png"), width = 1500, height = 520, res = 110, type = "cairo", antialias = "none")
par(mfrow = c(1, length(operations)), mar = c(4.5, 6.5, 3, 1))
colours <- c(Cartex = "#d7301f", baseline = "#252525", sf = "#2b8cbe", terra = "#31a354")
for (operation in names(operations)) {
  part <- results[results$operation == operation, ]
  plot(part$points, part$ns_per_point, type = "n", log = "xy", xaxt = "n", yaxt = "n",
       xlab = "points per call", ylab = "", main = operation)
  title(ylab = "nanoseconds per point", line = 5)
  axis(1, at = sizes, labels = format(sizes, scientific = TRUE))
  decades <- 10^(0:9)
  axis(2, at = decades, labels = format(decades, big.mark = ",", scientific = FALSE, trim = TRUE), las = 1)
  for (method in names(methods)) {
    line <- part[part$method == method, ]
    lines(line$points, line$ns_per_point, type = "b", pch = 19, col = colours[[method]],
          lwd = if (method == "Cartex") 2.5 else 1.5)
  }
  legend("topright", legend = names(methods), col = colours[names(methods)], lwd = 2, pch = 19, bty = "n")
}
invisible(dev.off())
cat(sprintf("wrote %s and %s\n", result_file("sweep.csv"), result_file("sweep.png")))
