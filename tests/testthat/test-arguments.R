test_that("arguments that are not a single string are refused with the package's messages", {
  cases <- list(
    list(c("+proj=merc", "+proj=merc"), "expecting a single value"),
    list(character(0), "expecting a single value"),
    list(1, "expecting a string"),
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
  for (bad in list("1", list(1), NULL, quote(x), sum)) {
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
