intl <- "+proj=longlat +ellps=intl +towgs84=-87,-98,-121"
mars <- "+proj=longlat +R=3396190"
places <- list(x = c(2.3522, 8.5417, 12.4964, -0.1276, -3.7038),
               y = c(48.8566, 47.3769, 41.9028, 51.5072, 40.4168))

# The library's own command-line transformer, as an oracle.
cs2cs <- function(x, y, src, dst) {
  input <- tempfile()
  writeLines(sprintf("%.15g %.15g", x, y), input)
  args <- c("-f", "%.12f", strsplit(src, " ")[[1]], "+to", strsplit(dst, " ")[[1]], input)
  lines <- system2("cs2cs", args, stdout = TRUE, env = cs2cs_env())
  values <- do.call(rbind, lapply(strsplit(trimws(lines), "[[:space:]]+"), as.numeric))
  values[, 1:2, drop = FALSE]
}

test_that("points are transformed as cs2cs transforms them", {
  skip_on_cran()  # runs the library's cs2cs
  skip_if(Sys.which("cs2cs") == "", "cs2cs is not installed")
  lambert93 <- "+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +x_0=700000 +y_0=6600000 +ellps=GRS80 +units=m"
  cases <- list(
    list(wgs84, intl, places$x, places$y, 1e-9),
    list(wgs84, utm32, places$x, places$y, 1e-6),
    list(utm32, wgs84, c(500000, 450000, 700000), c(5000000, 5300000, 4650000), 1e-9),
    list("+init=epsg:4326", "+init=epsg:3857", places$x, places$y, 1e-6),
    list("+init=epsg:27700", "+init=epsg:4326", c(530000, 400000), c(180000, 300000), 1e-9),
    list(wgs84, "+proj=utm +zone=32 +datum=WGS84 +units=us-ft", places$x, places$y, 1e-6),
    list(lambert93, "+proj=utm +zone=31 +ellps=intl +towgs84=-87,-98,-121 +units=km",
         c(650000, 900000), c(6860000, 6300000), 1e-9)
  )
  for (case in cases) {
    ours <- pjtransform3(case[[3]], case[[4]], case[[1]], case[[2]])
    expected <- cs2cs(case[[3]], case[[4]], case[[1]], case[[2]])
    expect_lt(max(abs(ours - expected)), case[[5]], label = paste(case[[1]], "to", case[[2]]))
  }
})

test_that("a batch transformed in pieces matches its parts transformed alone", {
  n <- 150000
  x <- seq(5, 13, length.out = n)
  y <- seq(40, 55, length.out = n)
  parts <- split(seq_len(n), rep(1:3, each = n / 3))
  for (dst in c(utm32, intl)) {
    whole <- pjtransform3(x, y, wgs84, dst)
    alone <- do.call(rbind, lapply(parts, function(i) pjtransform3(x[i], y[i], wgs84, dst)))
    expect_identical(whole, unname(alone))
  }
})

test_that("the result is a bare n x 2 double matrix", {
  result <- pjtransform3(places$x, places$y, wgs84, utm32)
  expect_identical(typeof(result), "double")
  expect_identical(attributes(result), list(dim = c(5L, 2L)))
  expect_identical(pjtransform3(numeric(0), numeric(0), wgs84, utm32), matrix(numeric(0), 0, 2))
})

test_that("geographic systems take and give degrees", {
  same <- pjtransform3(places$x, places$y, wgs84, wgs84)
  expect_equal(same, cbind(places$x, places$y), tolerance = 1e-14)
  there <- pjtransform3(places$x, places$y, wgs84, utm32)
  back <- pjtransform3(there[, 1], there[, 2], utm32, wgs84)
  expect_equal(back, cbind(places$x, places$y), tolerance = 1e-12)
})

test_that("only the first length(x) values of y are used, and the caller's vectors are kept", {
  x <- c(9, 10)
  y <- c(45, 50, 1000)
  x_before <- x + 0
  y_before <- y + 0
  result <- pjtransform3(x, y, wgs84, utm32)
  expect_identical(result, pjtransform3(x, y[1:2], wgs84, utm32))
  expect_identical(x, x_before)
  expect_identical(y, y_before)
})

test_that("an unusable definition gives the 1 x 1 matrix holding 0", {
  fallback <- matrix(0, 1, 1)
  for (pair in list(c("foo", wgs84), c("foo", "bar"), c(wgs84, "foo"), c(NA, wgs84),
                    c(wgs84, NA), c("NA", wgs84), c("+proj=nonesuch", utm32))) {
    expect_identical(pjtransform3(1:3, 1:3, pair[[1]], pair[[2]]), fallback)
  }
})

test_that("points the library cannot transform come back as Inf, the others as usual", {
  x <- c(9, 9, 10)
  y <- c(45, 91, 50)
  for (dst in c(utm32, intl)) {
    result <- pjtransform3(x, y, wgs84, dst)
    expect_identical(result[2, ], c(Inf, Inf))
    expect_identical(result[-2, ], pjtransform3(x[-2], y[-2], wgs84, dst))
  }
})

test_that("systems with no operation between them give Inf for every point", {
  expect_identical(pjtransform3(c(1, 2), c(3, 4), mars, wgs84), matrix(Inf, 2, 2))
  expect_identical(pjtransform3(c(1, 2), c(3, 4), wgs84, "+proj=merc +R=3396190"), matrix(Inf, 2, 2))
})

test_that("every point comes back as two numbers, as missing, or as Inf", {
  systems <- c(
    geographic = intl, utm = utm32, mercator = merc,
    polar_laea = "+proj=laea +lat_0=90 +lon_0=-40 +datum=WGS84",
    polar_stere = "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +datum=WGS84",
    towgs84 = "+proj=utm +zone=31 +ellps=intl +towgs84=-87,-98,-121", identity = wgs84
  )
  # Multiples of an ordinary point in the source system's units: row 1 is the
  # point itself; the last row is out of any system's range, which the
  # library may still answer.
  patterns <- data.frame(
    x = c(1, NA, 1, NA, NaN, 1, NaN, NA, Inf, -Inf, 1, 1, 1),
    y = c(1, 1, NA, NA, 1, NaN, NaN, NaN, 1, 1, Inf, -Inf, 1e30),
    kind = c("number", rep("NA", 7), rep("Inf", 4), "number or Inf")
  )
  kind_of <- function(point) {
    if (identical(point, c(NA_real_, NA_real_))) "NA"
    else if (identical(point, c(Inf, Inf))) "Inf"
    else if (all(is.finite(point))) "number"
    else paste(point, collapse = " ")
  }
  problems <- character()
  for (name in names(systems)) {
    ordinary <- list(c(9, 45), pjtransform3(9, 45, wgs84, systems[[name]])[1, ])
    for (direction in 1:2) {
      from <- c(wgs84, systems[[name]])[direction]
      to <- c(systems[[name]], wgs84)[direction]
      x <- patterns$x * ordinary[[direction]][1]
      y <- patterns$y * ordinary[[direction]][2]
      result <- pjtransform3(x, y, from, to)
      kinds <- apply(result, 1, kind_of)
      expected <- patterns$kind
      expected[expected == "number or Inf"] <- if (kinds[13] == "Inf") "Inf" else "number"
      wrong <- which(kinds != expected)
      problems <- c(problems, sprintf("%s to %s, row %d: %s", from, to, wrong, kinds[wrong]))
      # The neighbours of unusable points are transformed as usual.
      expect_identical(result[1, ], pjtransform3(x[1], y[1], from, to)[1, ])
    }
  }
  expect_identical(problems, character())
})

test_that("y shorter than x is an error that names both lengths", {
  err <- tryCatch(pjtransform3(1:3, 1:2, wgs84, utm32), error = identity)
  expect_s3_class(err, "C++Error")
  expect_match(conditionMessage(err), "y has 2 values but x has 3", fixed = TRUE)
})

test_that("more points than a matrix can have rows is refused before any work", {
  # A compact sequence: refusing it must not materialise its 24 GB.
  expect_error(pjtransform3(1:3e9, 1, wgs84, utm32), "more than the 2147483647 rows", fixed = TRUE)
})

test_that("the library writes nothing to standard error, whatever the path", {
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("wgs84 <- %s; utm32 <- %s", deparse(wgs84), deparse(utm32)),
    "invisible(pjcheckcrs('+proj=nonesuch')); invisible(pjcheckcrs('+init=nonesuch:1'))",
    "invisible(pjcheckcrs('+init=epsg:999999')); invisible(pjcheckcrs('+init=epsg:4326 +over'))",
    "invisible(pjtransform3(c(9, 9, NA), c(45, 91, 0), wgs84, utm32))",
    "invisible(pjtransform3(1, 1, '+proj=longlat +R=3396190', wgs84))",
    "invisible(pjtransform3(1, 1, wgs84, '+proj=utm +zone=99'))",
    "cat('done')"
  ))
  expect_identical(child$stdout, "done")
  expect_identical(child$stderr, character(0))
})

test_that("an interrupt stops a long transformation, and the next call is right", {
  skip_on_cran()
  skip_if(.Platform$OS.type == "windows", "Windows cannot send SIGINT to a process (pskill kills it)")
  folder <- tempfile("interrupt")
  dir.create(folder)
  ready <- file.path(folder, "ready")
  child <- run_child_r(c(
    "library(Cartex)",
    "n <- 4e7; x <- rep(9, n); y <- rep(45, n)",
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(ready)),
    sprintf("r <- tryCatch(pjtransform3(x, y, %s, %s), interrupt = function(e) 'interrupted')",
            deparse(wgs84), deparse(utm32)),
    "cat(if (identical(r, 'interrupted')) r else 'finished', '\\n')",
    sprintf("cat(sprintf('%%.3f', pjtransform3(9, 45, %s, %s)), '\\n')", deparse(wgs84), deparse(utm32))
  ), wait = FALSE)
  for (i in 1:600) if (file.exists(ready) && length(readLines(ready)) == 1) break else Sys.sleep(0.05)
  Sys.sleep(0.5)
  tools::pskill(as.integer(readLines(ready)), tools::SIGINT)
  for (i in 1:600) if (length(readLines(child$stdout, warn = FALSE)) == 2) break else Sys.sleep(0.05)
  expected <- sprintf("%.3f", pjtransform3(9, 45, wgs84, utm32))
  expect_identical(readLines(child$stdout), c("interrupted ", paste(c(expected, ""), collapse = " ")))
  # R answers an interrupt with a blank line of its own; nothing else may appear.
  expect_identical(unique(c(readLines(child$stderr), "")), "")
})
