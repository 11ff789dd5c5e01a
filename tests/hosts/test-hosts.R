# Scale-out across machines, on the simulated hosts of tools/hosts.sh (`make
# test-hosts` brings them up and runs this folder on their head): every part
# lives on one host's own disk at /srv/points, or on the file system the Slurm
# nodes share at /srv/shared. Each part must be transformed on a host, never
# here, and give what one call on the whole part gives here.

hosts <- strsplit(trimws(Sys.getenv("CX_HOSTS")), " +")[[1]]

skip_unless_hosts <- function() {
  skip_on_cran()
  skip_if(length(hosts) == 0, "the simulated hosts are not up (make test-hosts brings them up)")
}

# Part i's points, made alike here and on the hosts.
part_points <- function(i) {
  n <- 40000
  list(x = seq(5, 13, length.out = n) + i / 1000, y = seq(40, 55, length.out = n) - i / 1000)
}

# On a worker: transforms the part at `file`, writes the result beside it and
# reads it back; reports the host it ran on with what the file holds.
transform_here <- function(file, src, dst) {
  values <- readBin(file, "double", n = file.size(file) / 8)
  n <- length(values) / 2
  result <- Cartex::pjtransform3(values[seq_len(n)], values[n + seq_len(n)], src, dst)
  written <- sub("\\.bin$", "-result.bin", file)
  writeBin(as.vector(result), written)
  list(node = Sys.info()[["nodename"]],
       result = matrix(readBin(written, "double", n = 2 * n), ncol = 2))
}

# Every result equals one call on its part here.
expect_one_call_each <- function(out) {
  for (i in seq_along(out)) {
    points <- part_points(i)
    expect_identical(out[[i]]$result, pjtransform3(points$x, points$y, wgs84, utm32),
                     label = sprintf("part %d's result", i))
  }
}

# One PSOCK worker over ssh on each of `machines`, given this session's
# library paths.
start_workers <- function(machines) {
  cluster <- parallel::makePSOCKcluster(machines)
  parallel::clusterCall(cluster, function(paths) .libPaths(paths), .libPaths())
  cluster
}

# Two parts on each host's own disk, written there by a worker on that host
# when the first test that needs them asks (loading this file starts nothing).
parts <- data.frame(host = rep(hosts, each = 2), file = sprintf("/srv/points/test-%d.bin", seq_len(2 * length(hosts))))
written <- new.env()
write_parts <- function() {
  if (isTRUE(written$parts)) return(invisible())
  cluster <- start_workers(parts$host)
  withr::defer(parallel::stopCluster(cluster))
  parallel::clusterApply(cluster, seq_len(nrow(parts)), function(i, files, part_points) {
    points <- part_points(i)
    writeBin(c(points$x, points$y), files[[i]])
  }, files = parts$file, part_points = part_points)
  written$parts <- TRUE
}

test_that("over ssh, each host holds only its own parts, and none is here", {
  skip_unless_hosts()
  write_parts()
  cluster <- start_workers(hosts)
  withr::defer(parallel::stopCluster(cluster))
  seen <- parallel::clusterCall(cluster, function() {
    list(node = Sys.info()[["nodename"]], files = list.files("/srv/points", "^test-\\d+\\.bin$", full.names = TRUE))
  })
  expect_identical(vapply(seen, `[[`, "", "node"), hosts)
  for (k in seq_along(hosts)) expect_setequal(seen[[k]]$files, parts$file[parts$host == hosts[[k]]])
  expect_false(any(file.exists(parts$file)))
})

test_that("over ssh, each part is transformed on the host that holds it, as one call", {
  skip_unless_hosts()
  write_parts()
  cluster <- start_workers(parts$host)
  withr::defer(parallel::stopCluster(cluster))
  out <- parallel::clusterApply(cluster, parts$file, transform_here, src = wgs84, dst = utm32)
  expect_identical(vapply(out, `[[`, "", "node"), parts$host)
  expect_one_call_each(out)
})

test_that("workers on this side in place of the hosts are caught", {
  skip_unless_hosts()
  write_parts()
  cluster <- parallel::makePSOCKcluster(2)
  withr::defer(parallel::stopCluster(cluster))
  parallel::clusterCall(cluster, function(paths) .libPaths(paths), .libPaths())
  nodes <- unlist(parallel::clusterCall(cluster, function() Sys.info()[["nodename"]]))
  expect_false(any(nodes %in% hosts))
  expect_error(parallel::clusterApply(cluster, parts$file[1:2], transform_here, src = wgs84, dst = utm32),
               "cannot open")
})

test_that("through future's cluster plan, each part is transformed on its host, as one call", {
  skip_unless_hosts()
  write_parts()
  skip_if_not_installed("future.apply")
  future::plan(future::cluster, workers = parts$host, rscript_libs = .libPaths())
  withr::defer(future::plan(future::sequential))
  out <- future.apply::future_lapply(parts$file, transform_here, src = wgs84, dst = utm32,
                                     future.seed = TRUE)
  expect_identical(vapply(out, `[[`, "", "node"), parts$host)
  expect_one_call_each(out)
})

test_that("on Slurm, mirai's workers run as jobs on the nodes and each part gives one call's result", {
  skip_unless_hosts()
  skip_if(!nzchar(Sys.getenv("SLURM_CONF")), "Slurm is not up on the hosts (make test-hosts brings it up)")
  skip_if_not_installed("mirai")
  nodes <- system2("sinfo", c("-h", "-N", "-o", "%N"), stdout = TRUE)
  files <- sprintf("/srv/shared/test-%d.bin", 1:8)
  for (i in seq_along(files)) {
    points <- part_points(i)
    writeBin(c(points$x, points$y), files[[i]])
  }
  withr::defer(unlink(c(files, sub("\\.bin$", "-result.bin", files))))
  mirai::daemons(n = 3, url = mirai::host_url(),
                 remote = mirai::cluster_config(command = "sbatch --quiet",
                                                options = "#SBATCH --ntasks=1\n#SBATCH --output=/dev/null"))
  withr::defer(mirai::daemons(0))
  out <- mirai::mirai_map(files, transform_here, .args = list(src = wgs84, dst = utm32))[]
  expect_true(all(vapply(out, `[[`, "", "node") %in% nodes), label = "every task ran on a Slurm node")
  expect_one_call_each(out)
})
