test_that("a batch split over a two-worker cluster binds back to one call's result", {
  skip_on_cran()
  cluster <- parallel::makePSOCKcluster(2)
  withr::defer(parallel::stopCluster(cluster))
  parallel::clusterCall(cluster, function(paths) {
    .libPaths(paths)
    library(Cartex)
    NULL
  }, .libPaths())

  n <- 200000
  x <- seq(5, 13, length.out = n)
  y <- seq(40, 55, length.out = n)
  chunks <- lapply(parallel::splitIndices(n, 4), function(i) list(x = x[i], y = y[i]))
  parts <- parallel::parLapply(cluster, chunks, function(chunk, src, dst) {
    pjtransform3(chunk$x, chunk$y, src, dst)
  }, src = wgs84, dst = utm32)

  expect_identical(do.call(rbind, parts), pjtransform3(x, y, wgs84, utm32))
})
