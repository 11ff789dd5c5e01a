# Speedup from splitting one large job over 1, 2, 4 and 8 workers of R's own
# cluster engine, for the two ways of doing it that the README shows:
#   in-memory:  the points are in this session; chunks travel to PSOCK workers
#               and the results travel back (parLapply, then rbind);
#   data-local: the points are in 8 files, where they live; each worker reads
#               its files, transforms them and writes the results beside them,
#               so only file names and counts travel.
# One worker means this session alone, with no cluster: one call for the
# in-memory pattern, one loop over the 8 files for the data-local one; speedup
# is its time over the cluster's. Clusters are started (and the package loaded
# on them) before the clock runs. Writes cluster.csv and cluster.png (into
# bench/results/ with RECORD=yes, see bench/common.R). Run it with
# `make bench-cluster` from the top folder, or `make bench-cluster POINTS=4e6`
# for a quicker, smaller run.
library(parallel)
library(Cartex)
source("bench/common.R")

args <- commandArgs(trailingOnly = TRUE)
points <- if (length(args) >= 1) as.numeric(args[[1]]) else 4e7
workers <- c(1, 2, 4, 8)
rounds <- 3
parts_count <- max(workers)
wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"

set.seed(1)
x <- runif(points, 5, 13)
y <- runif(points, 40, 55)

# The data-local pattern's files: part i holds its x values, then its y values.
folder <- tempfile("cartex-cluster")
dir.create(folder)
on.exit(unlink(folder, recursive = TRUE), add = TRUE)
parts <- file.path(folder, sprintf("part-%d.bin", seq_len(parts_count)))
for (i in seq_len(parts_count)) {
  rows <- splitIndices(points, parts_count)[[i]]
  writeBin(c(x[rows], y[rows]), parts[[i]])
}

in_memory <- function(cluster) {
  if (is.null(cluster)) return(pjtransform3(x, y, wgs84, utm32))
  chunks <- lapply(splitIndices(points, length(cluster)), function(i) list(x = x[i], y = y[i]))
  do.call(rbind, parLapply(cluster, chunks, function(chunk, src, dst) {
    Cartex::pjtransform3(chunk$x, chunk$y, src, dst)
  }, src = wgs84, dst = utm32))
}

data_local <- function(cluster) {
  counts <- if (is.null(cluster)) {
    lapply(parts, transform_part, src = wgs84, dst = utm32)
  } else {
    parLapply(cluster, parts, transform_part, src = wgs84, dst = utm32)
  }
  stopifnot(sum(unlist(counts)) == points)
}

patterns <- list("in-memory" = in_memory, "data-local" = data_local)
times <- array(NA_real_, c(length(patterns), length(workers), rounds),
               dimnames = list(names(patterns), workers, NULL))
for (k in workers) {
  cluster <- NULL
  if (k > 1) {
    cluster <- makePSOCKcluster(k)
    clusterCall(cluster, function(paths) .libPaths(paths), .libPaths())
    clusterEvalQ(cluster, library(Cartex))
  }
  for (round in seq_len(rounds)) {
    for (pattern in names(patterns)) {
      invisible(gc())
      times[pattern, as.character(k), round] <- seconds(patterns[[pattern]](cluster))
    }
  }
  if (!is.null(cluster)) stopCluster(cluster)
  cat(sprintf("%d worker(s): in-memory %.2f s, data-local %.2f s (medians of %d)\n", k,
              median(times["in-memory", as.character(k), ]),
              median(times["data-local", as.character(k), ]), rounds))
}

# The data-local results are the one call's result, part by part.
one_call <- pjtransform3(x, y, wgs84, utm32)
from_files <- do.call(rbind, lapply(sub("\\.bin$", "-result.bin", parts), function(file) {
  matrix(readBin(file, "double", n = file.size(file) / 8), ncol = 2)
}))
stopifnot(identical(from_files, one_call))

medians <- apply(times, c(1, 2), median)
results <- do.call(rbind, lapply(names(patterns), function(pattern) {
  data.frame(pattern = pattern, workers = workers, points = points,
             seconds = round(medians[pattern, ], 3),
             speedup = round(medians[pattern, "1"] / medians[pattern, ], 2))
}))
rownames(results) <- NULL
print(results, row.names = FALSE)

write.csv(results, result_file("cluster.csv"), row.names = FALSE)

png(result_file("cluster.png"), width = 760, height = 560, res = 110)
par(mar = c(4.5, 4.5, 3, 1))
plot(workers, workers, type = "l", lty = 2, col = "grey40", xaxt = "n",
     xlim = range(workers), ylim = c(0, max(workers)),
     xlab = "workers", ylab = "speedup over one process",
     main = sprintf("%s points, WGS 84 to UTM zone 32, %d cores",
                    format(points, big.mark = ",", scientific = FALSE),
                    detectCores()))
axis(1, at = workers)
colours <- c("in-memory" = "#2b8cbe", "data-local" = "#d7301f")
for (pattern in names(patterns)) {
  part <- results[results$pattern == pattern, ]
  lines(part$workers, part$speedup, type = "b", pch = 19, lwd = 2, col = colours[[pattern]])
}
legend("topleft", legend = c(names(patterns), "ideal"), col = c(colours, "grey40"),
       lty = c(1, 1, 2), lwd = c(2, 2, 1), pch = c(19, 19, NA), bty = "n")
invisible(dev.off())
cat(sprintf("wrote %s and %s\n", result_file("cluster.csv"), result_file("cluster.png")))
