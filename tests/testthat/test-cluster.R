# Scale-out on R's parallel: the data-local pattern (workers read, transform
# and write their own files) and the in-memory one give one call's result.

# Workers that do not inherit R_LIBS, so that they find Cartex only because
# they are given this session's library paths.
start_cluster <- function(workers) {
  withr::local_envvar(R_LIBS = NA, R_LIBS_USER = NA, R_LIBS_SITE = NA)
  cluster <- parallel::makePSOCKcluster(workers)
  # A function of the worker's own: .libPaths itself would travel as a copy
  # whose setting the worker never sees. It is made in the global
  # environment, as one made here would load its package in the worker from
  # the worker's own libraries before the paths are set.
  set_paths <- function(paths) .libPaths(paths)
  environment(set_paths) <- globalenv()
  parallel::clusterCall(cluster, set_paths, .libPaths())
  cluster
}

n <- 200000
x <- seq(5, 13, length.out = n)
y <- seq(40, 55, length.out = n)

test_that("workers that transform their own files reproduce one call, part by part", {
  skip_on_cran()
  cluster <- start_cluster(2)
  withr::defer(parallel::stopCluster(cluster))
  folder <- tempfile("parts")
  dir.create(folder)
  parts <- file.path(folder, sprintf("part-%d.bin", 1:4))
  rows <- parallel::splitIndices(n, 4)
  for (i in 1:4) writeBin(c(x[rows[[i]]], y[rows[[i]]]), parts[[i]])

  counts <- parallel::parLapply(cluster, parts, function(part, src, dst) {
    values <- readBin(part, "double", n = file.size(part) / 8)
    points <- length(values) / 2
    result <- Cartex::pjtransform3(values[seq_len(points)], values[points + seq_len(points)], src, dst)
    writeBin(as.vector(result), sub("\\.bin$", "-result.bin", part))
    points
  }, src = wgs84, dst = utm32)

  expect_identical(sum(unlist(counts)), n)
  results <- lapply(sub("\\.bin$", "-result.bin", parts), function(file) {
    matrix(readBin(file, "double", n = file.size(file) / 8), ncol = 2)
  })
  expect_identical(do.call(rbind, results), pjtransform3(x, y, wgs84, utm32))
})

test_that("chunks sent to workers bind back to one call's result", {
  skip_on_cran()
  cluster <- start_cluster(2)
  withr::defer(parallel::stopCluster(cluster))
  chunks <- lapply(parallel::splitIndices(n, 4), function(i) list(x = x[i], y = y[i]))
  parts <- parallel::parLapply(cluster, chunks, function(chunk, src, dst) {
    Cartex::pjtransform3(chunk$x, chunk$y, src, dst)
  }, src = wgs84, dst = utm32)
  expect_identical(do.call(rbind, parts), pjtransform3(x, y, wgs84, utm32))
})
