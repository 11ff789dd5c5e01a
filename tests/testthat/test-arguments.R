test_that("arguments that are not a single string are refused with the package's messages", {
  cases <- list(
    list(c("+proj=merc", "+proj=merc"), "expecting a single value"),
    list(character(0), "expecting a single value"),
    list(1, "expecting a string"),
    list(NA, "expecting a string"),
    list(factor("+proj=merc"), "expecting a string"),
    list(NULL, "expecting a string"),
    list(list("+proj=merc"), "expecting a string")
  )
  for (case in cases) {
    expect_error(pjcheckcrs(case[[1]]), case[[2]], fixed = TRUE)
    expect_error(pjtransform3(1, 1, case[[1]], wgs84), case[[2]], fixed = TRUE)
    expect_error(pjtransform3(1, 1, wgs84, case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("arguments that are not numeric vectors are refused", {
  for (bad in list("1", list(1), NULL, quote(x), sum, factor("8.5417"))) {
    expect_error(pjtransform3(bad, 1, wgs84, wgs84), "not compatible with requested type", fixed = TRUE)
    expect_error(pjtransform3(1, bad, wgs84, wgs84), "not compatible with requested type", fixed = TRUE)
  }
})

test_that("conversion errors are C++ errors of class Rcpp::not_compatible", {
  err <- tryCatch(pjcheckcrs(c("a", "b")), error = identity)
  expect_identical(class(err), c("Rcpp::not_compatible", "C++Error", "error", "condition"))
  expect_s3_class(tryCatch(pjtransform3("a", 1, wgs84, wgs84), error = identity), "C++Error")
})

test_that("logical, integer, complex and raw coordinates are read as doubles", {
  expected <- pjtransform3(c(1, 0), c(2, 1), wgs84, merc)
  expect_identical(pjtransform3(c(1L, 0L), c(2L, 1L), wgs84, merc), expected)
  expect_identical(pjtransform3(c(TRUE, FALSE), c(2, TRUE), wgs84, merc), expected)
  expect_identical(pjtransform3(as.raw(c(1, 0)), as.raw(c(2, 1)), wgs84, merc), expected)
  expect_identical(pjtransform3(complex(real = c(1, 0)), c(2, 1), wgs84, merc), expected)
})

test_that("a coercion warning turned into an error unwinds cleanly", {
  withr::local_options(warn = 2)
  expect_error(pjtransform3(complex(real = 1, imaginary = 1), 1, wgs84, merc), "imaginary")
  expect_identical(pjtransform3(1, 2, wgs84, wgs84), matrix(c(1, 2), 1, 2))
})

test_that("the entry points are registered under their own names", {
  expect_true(.Call("Cartex_pjcheckcrs", wgs84))
  expect_true(.Call("Cartex_pjcheckcrs", wgs84, PACKAGE = "Cartex"))
  for (name in c("Cartex_pjtransform3", "Cartex_pjcheckcrs")) {
    expect_identical(getNativeSymbolInfo(name, "Cartex")$name, name)
  }
  expect_identical(getNativeSymbolInfo("Cartex_pjtransform3")$numParameters, 4L)
})

test_that("the shared library works when loaded on its own beside Rcpp", {
  so <- getLoadedDLLs()[["Cartex"]][["path"]]
  child <- run_child_r(c(
    "library(Rcpp)",
    sprintf("dll <- dyn.load(%s)", deparse(so)),
    "cat(.Call('Cartex_pjcheckcrs', '+proj=merc'), .Call('Cartex_pjcheckcrs', 'foo'), '\\n')",
    "cat(sprintf('%.6f', .Call('Cartex_pjtransform3', 1, 2, '+proj=longlat', '+proj=merc')), '\\n')"
  ))
  expected <- sprintf("%.6f", pjtransform3(1, 2, "+proj=longlat", "+proj=merc"))
  expect_identical(child$status, 0L)
  expect_identical(child$stdout, c("TRUE FALSE ", paste(c(expected, ""), collapse = " ")))
})

test_that("only the first length(x) values of y are read, so a compact y is never expanded", {
  expect_identical(pjtransform3(9, 1:2^40, wgs84, utm32), pjtransform3(9, 1, wgs84, utm32))
  expect_identical(pjtransform3(c(9, 10), 45:1e12, wgs84, utm32), pjtransform3(c(9, 10), 45:46, wgs84, utm32))
  expect_identical(pjtransform3(1:2, c(TRUE, FALSE, NA), wgs84, merc), pjtransform3(1:2, c(1, 0), wgs84, merc))
})

test_that("an R error during a call leaves nothing behind", {
  skip_on_cran()
  # Converted x and y of 32 MB each, then a result that the heap limit
  # refuses: without unwinding, every failed call would keep x and y.
  child <- run_child_r(c(
    "library(Cartex)",
    "x <- rep(1L, 4e6); y <- rep(45L, 4e6)",
    "invisible(gc()); before <- gc()['Vcells', 'used']",
    "invisible(mem.maxVSize(before * 8 / 2^20 + 100))",
    sprintf("errors <- replicate(10, tryCatch(pjtransform3(x, y, %s, %s), error = conditionMessage))",
            deparse(wgs84), deparse(utm32)),
    "invisible(mem.maxVSize(Inf)); invisible(gc())",
    "cat(unique(grepl('cannot allocate|memory exhausted', errors)), gc()['Vcells', 'used'] - before < 1e6, '\\n')"
  ), timeout = 120)
  expect_identical(child$stdout, "TRUE TRUE ")
})

test_that("types are checked before lengths, and lengths before anything is converted", {
  # A wrong type is reported before a short y, arguments in order.
  cases <- list(
    list(list(1:3, "a", wgs84, wgs84), "not compatible with requested type"),
    list(list("a", 1, wgs84, wgs84), "not compatible with requested type"),
    list(list(1:3, 1, 1, wgs84), "expecting a string"),
    list(list(1:3, 1, wgs84, c(wgs84, wgs84)), "expecting a single value"),
    list(list(1:3, 1, wgs84, wgs84), "y has 1 values but x has 3")
  )
  for (case in cases) {
    expect_error(do.call(pjtransform3, case[[1]]), case[[2]], fixed = TRUE)
  }
  # A compact x is left compact by a refused call: expanding it would hold
  # its 8e7 bytes (1e7 of R's vector cells) for as long as x lives.
  x <- as.double(1:1e7)
  vector_cells <- function() {
    invisible(gc())
    gc()["Vcells", "used"]
  }
  before <- vector_cells()
  expect_error(pjtransform3(x, 1, wgs84, wgs84), "y has 1 values", fixed = TRUE)
  expect_lt(vector_cells() - before, length(x) / 2)
})

test_that("a short y is refused before a long x is converted", {
  skip_on_cran()
  # Converting 1:1e9 takes 8 GB, which the heap limit refuses.
  child <- run_child_r(c(
    "library(Cartex)",
    "invisible(mem.maxVSize(1000))",
    sprintf("cat(tryCatch(pjtransform3(1:1e9, 1, %s, %s), error = conditionMessage))",
            deparse(wgs84), deparse(utm32))
  ), timeout = 120)
  expect_match(child$stdout, "y has 1 values but x has 1000000000", fixed = TRUE)
})
