# Speedup from spreading one large job over 1, 2 and 3 simulated hosts with 1
# and 2 workers on each, data-local: the points are in 12 files on the hosts'
# own disks (/srv/points), spread evenly over the hosts used; each worker
# transforms its share of its own host's files and writes the results beside
# them, so only file names and counts travel. PSOCK workers over ssh, started
# (and the package loaded on them) before the clock runs; the median of 3
# rounds; speedup is the time of 1 host with 1 worker over each. The hosts are
# network namespaces of one machine: they share its cores (and the work of
# anything else running on it). Run on the head of tools/hosts.sh's hosts by
# `make bench-hosts` (POINTS=4e6 for a quicker run): writes hosts.csv and
# hosts.png (into bench/results/ with RECORD=yes, see bench/common.R).
library(parallel)
source("bench/common.R")

args <- commandArgs(trailingOnly = TRUE)
points <- if (length(args) >= 1 && nzchar(args[[1]])) as.numeric(args[[1]]) else 4e7
hosts <- strsplit(trimws(Sys.getenv("CX_HOSTS")), " +")[[1]][1:3]
per_host <- c(1, 2)
rounds <- 3
parts_count <- 12
wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"

start_workers <- function(machines) {
  cluster <- makePSOCKcluster(machines)
  clusterCall(cluster, function(paths) .libPaths(paths), .libPaths())
  clusterEvalQ(cluster, library(Cartex))
  cluster
}

files <- sprintf("/srv/points/bench-%d.bin", seq_len(parts_count))
sizes <- lengths(splitIndices(points, parts_count))

rows <- list()
for (h in seq_along(hosts)) {
  used <- hosts[seq_len(h)]
  holder <- rep(used, each = parts_count / h)
  # The parts, written by a worker on the host that holds them.
  writers <- start_workers(used)
  clusterApply(writers, used, function(host, files, sizes, holder) {
    for (i in which(holder == host)) {
      set.seed(i)
      writeBin(c(runif(sizes[[i]], 5, 13), runif(sizes[[i]], 40, 55)), files[[i]])
    }
  }, files = files, sizes = sizes, holder = holder)
  for (k in per_host) {
    machines <- rep(used, each = k)
    # Worker j's share: every k-th of its host's files.
    shares <- lapply(seq_along(machines), function(j) {
      mine <- files[holder == machines[[j]]]
      mine[(seq_along(mine) - 1) %% k == (j - 1) %% k]
    })
    cluster <- start_workers(machines)
    times <- vapply(seq_len(rounds), function(round) seconds({
      counts <- clusterApply(cluster, shares, function(mine, src, dst, transform_part) {
        sum(vapply(mine, transform_part, 0, src = src, dst = dst))
      }, src = wgs84, dst = utm32, transform_part = transform_part)
      stopifnot(sum(unlist(counts)) == points)
    }), 0)
    stopCluster(cluster)
    rows[[length(rows) + 1]] <- data.frame(engine = "PSOCK over ssh", hosts = h, workers = length(machines),
                                           points = points, seconds = median(times))
    cat(sprintf("%d host(s) x %d worker(s): %.2f s\n", h, k, median(times)))
  }
  clusterApply(writers, used, function(host, files) {
    unlink(c(files, sub("\\.bin$", "-result.bin", files)))
  }, files = files)
  stopCluster(writers)
}

results <- do.call(rbind, rows)
results$speedup <- round(results$seconds[1] / results$seconds, 2)
results$seconds <- round(results$seconds, 2)
write.csv(results, result_file("hosts.csv"), row.names = FALSE)
print(results, row.names = FALSE)

png(result_file("hosts.png"), width = 640, height = 420)
plot(results$workers, results$speedup, type = "n", xlab = "workers in all", ylab = "speedup",
     xlim = c(1, max(results$workers) + 0.5), ylim = c(0, max(results$workers)),
     main = sprintf("Data-local over ssh, %g points (hosts share one machine's cores)", points))
abline(0, 1, col = "grey")
for (k in per_host) {
  this <- results[results$workers / results$hosts == k, ]
  lines(this$workers, this$speedup, type = "b", pch = 15 + k, col = k)
  text(this$workers, this$speedup, sprintf("%d host%s", this$hosts, ifelse(this$hosts > 1, "s", "")),
       pos = if (k == 1) 3 else 1, cex = 0.8)
}
legend("topleft", legend = sprintf("%d worker%s per host", per_host, ifelse(per_host > 1, "s", "")),
       pch = 15 + per_host, col = per_host, lty = 1, bty = "n")
invisible(dev.off())
