intl <- "+proj=longlat +ellps=intl +towgs84=-87,-98,-121"
mars <- "+proj=longlat +R=3396190"
places <- list(x = c(2.3522, 8.5417, 12.4964, -0.1276, -3.7038),
               y = c(48.8566, 47.3769, 41.9028, 51.5072, 40.4168))

lambert93 <- "+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +x_0=700000 +y_0=6600000 +ellps=GRS80 +units=m"
# Pairs users transform between, each over a grid of places in its area
# (longitudes and latitudes; a projected source gets them in its own units).
oracle_cases <- list(
  list(src = wgs84, dst = utm32, lon = c(3, 15), lat = c(35, 70)),
  list(src = utm32, dst = wgs84, lon = c(3, 15), lat = c(35, 70)),
  list(src = wgs84, dst = wgs84, lon = c(-180, 180), lat = c(-90, 90)),
  list(src = wgs84, dst = intl, lon = c(-10, 30), lat = c(35, 70)),
  list(src = "+init=epsg:4326", dst = "+init=epsg:3857", lon = c(-180, 180), lat = c(-85, 85)),
  list(src = "+init=epsg:4326", dst = "+init=epsg:3035", lon = c(-10, 30), lat = c(35, 70)),
  list(src = "+init=epsg:27700", dst = "+init=epsg:4326", lon = c(-7, 2), lat = c(50, 58)),
  # Codes on one geographic system, which Cartex makes from the database.
  list(src = "+init=epsg:4326 +no_defs", dst = "+init=epsg:32632", lon = c(3, 15), lat = c(35, 70)),
  list(src = "+init=epsg:27700", dst = "+init=epsg:4277", lon = c(-7, 2), lat = c(50, 58)),
  list(src = "+init=epsg:4258", dst = "+init=epsg:3035", lon = c(-10, 30), lat = c(35, 70)),
  list(src = "+init=epsg:2154", dst = "+init=epsg:4171", lon = c(-4, 8), lat = c(42, 51)),
  list(src = "+init=epsg:4326", dst = "+init=epsg:3031", lon = c(-180, 180), lat = c(-89, -60)),
  list(src = "+init=epsg:4807", dst = "+init=epsg:27572", lon = c(-4, 8), lat = c(42, 51)),
  # A compound system, and a geoid grid that is optional and missing: before
  # PROJ 9.1 cs2cs takes both systems in three dimensions (with PROJ 6, the
  # places outside France then take another operation).
  list(src = "+init=epsg:4807", dst = paste(wgs84, "+geoidgrids=@cartex_no_such_geoid.gtx"),
       lon = c(-12, 16), lat = c(38, 56)),
  list(src = wgs84, dst = "+proj=longlat +ellps=clrk66 +towgs84=-8,160,176", lon = c(-120, -70), lat = c(25, 50)),
  list(src = wgs84, dst = "+proj=lcc +lat_1=33 +lat_2=45 +lat_0=39 +lon_0=-96 +datum=NAD83 +units=us-ft",
       lon = c(-120, -70), lat = c(25, 50)),
  list(src = lambert93, dst = "+proj=utm +zone=31 +ellps=intl +towgs84=-87,-98,-121 +units=km",
       lon = c(-4, 8), lat = c(42, 51)),
  # A key given twice: the library keeps the second +proj= as a parameter of
  # its own, and its system is then not quite WGS 84's.
  list(src = wgs84, dst = paste(wgs84, "+proj=longlat"), lon = c(-180, 180), lat = c(-90, 90)),
  # An empty token at the end, which makes the library read +init=epsg:4314
  # by the legacy rules instead of taking its database's system.
  list(src = "+init=epsg:4326", dst = "+init=epsg:4314 +type=crs +", lon = c(5, 15), lat = c(47, 55))
)

test_that("every point is what cs2cs prints for it, to the last bit", {
  skip_on_cran()  # runs the library's cs2cs
  skip_if(Sys.which("cs2cs") == "", "cs2cs is not installed")
  skip_if(nzchar(Sys.getenv("CARTEX_VALGRIND")),
          "under valgrind, some floating-point results differ from the processor's in the last bit")
  for (case in oracle_cases) {
    places <- expand.grid(lon = seq(case$lon[1], case$lon[2], length.out = 23),
                          lat = seq(case$lat[1], case$lat[2], length.out = 19))
    input <- if (grepl("longlat|4326", case$src)) as.matrix(places)
             else pjtransform3(places$lon, places$lat, wgs84, case$src)
    expect_identical(pjtransform3(input[, 1], input[, 2], case$src, case$dst),
                     cs2cs(input[, 1], input[, 2], case$src, case$dst),
                     label = paste(case$src, "to", case$dst))
  }
})

# Points as the library transformed them (cs2cs -f %.17g, PROJ 9.1.1), for
# where cs2cs is not at hand; other releases agree to 10 significant digits.
test_that("points land where the library put them", {
  stored <- list(
    list(src = wgs84, dst = utm32, x = c(8.5417, 12.4964), y = c(47.3769, 41.9028),
         expected = cbind(c(465403.2844659767, 790023.48120625596),
                          c(5247150.8394245133, 4644898.2806322081))),
    list(src = utm32, dst = wgs84, x = 465403.2844659767, y = 5247150.8394245133,
         expected = cbind(8.5417, 47.3769)),
    list(src = wgs84, dst = intl, x = 2.3522, y = 48.8566,
         expected = cbind(2.3534856723099922, 48.857514504683301)),
    list(src = wgs84, dst = "+proj=utm +zone=32 +datum=WGS84 +units=us-ft", x = 8, y = 47,
         expected = cbind(1390990.2885554167, 17078867.901730359))
  )
  for (case in stored) {
    expect_equal(pjtransform3(case$x, case$y, case$src, case$dst), case$expected,
                 tolerance = 1e-10, label = paste(case$src, "to", case$dst))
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

test_that("a pair kept from an earlier call answers as one set up afresh, in any order", {
  # Calls drawn over the pairs users transform between, repeating and
  # alternating, each answered with the session's cache and without it.
  set.seed(24)
  cached <- function(on, ...) withr::with_options(list(Cartex.cache = on), pjtransform3(...))
  for (call in 1:60) {
    case <- oracle_cases[[sample(length(oracle_cases), 1)]]
    n <- sample(c(1, 3, 70000), 1, prob = c(0.6, 0.35, 0.05))
    x <- runif(n, case$lon[1], case$lon[2])
    y <- runif(n, case$lat[1], case$lat[2])
    odd <- sample(n, min(n, 2))
    x[odd] <- sample(c(NA, NaN, Inf, 200), length(odd), replace = TRUE)
    kept <- cached(TRUE, x, y, case$src, case$dst)
    afresh <- cached(FALSE, x, y, case$src, case$dst)
    expect_identical(kept, afresh, label = sprintf("call %d, %s to %s", call, case$src, case$dst))
  }
})

test_that("options(Cartex.cache) is TRUE, FALSE or unset, and anything else is an error", {
  expected <- pjtransform3(9, 45, wgs84, utm32)
  for (value in list(NULL, TRUE, FALSE)) {
    withr::local_options(Cartex.cache = value)
    expect_identical(pjtransform3(9, 45, wgs84, utm32), expected)
    expect_identical(pjexplain(wgs84, utm32, 9, 45)$points$result, "ok")
  }
  for (value in list(0, "FALSE", NA, "no", c(FALSE, FALSE))) {
    withr::local_options(Cartex.cache = value)
    expect_error(pjtransform3(9, 45, wgs84, utm32), "options\\(Cartex.cache\\) must be TRUE or FALSE",
                 class = "C++Error", label = deparse(value))
    expect_error(pjexplain(wgs84, utm32, 9, 45), "must be TRUE or FALSE", label = deparse(value))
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
  expect_equal(same, cbind(places$x, places$y), tolerance = 1e-15)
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

test_that("a grid that cannot be applied now gives Inf for every point, whatever was found before", {
  proj_data <- needs_proj_data()
  found <- new_folder("grids")
  empty <- new_folder("empty")
  grid <- file.path(found, "cartexshift.ct2")
  x <- c(8, 13, 10)
  y <- c(50, 54, 51)
  shifted <- function(optional = FALSE) {
    pjtransform3(x, y, wgs84, paste0("+proj=longlat +ellps=GRS80 +nadgrids=",
                                     if (optional) "@", "cartexshift.ct2"))
  }
  unusable <- matrix(Inf, 3, 2)

  write_ctable2(grid)
  use_data_folders(c(found, proj_data))
  applied <- shifted()
  expect_true(all(is.finite(applied)))
  expect_gt(min(abs(applied - cbind(x, y))), 1e-4)
  # Found once: not found, truncated or gone now is no grid at all.
  use_data_folders(c(empty, proj_data))
  expect_identical(shifted(), unusable)
  use_data_folders(c(found, proj_data))
  expect_identical(shifted(), applied)
  writeBin(readBin(grid, "raw", 100), grid)
  expect_identical(shifted(), unusable)
  write_ctable2(grid)
  expect_identical(shifted(), applied)
  unlink(grid)
  expect_identical(shifted(), unusable)
  # Whatever the other points of the batch hold: the library opens a grid it
  # has opened before only at the first point that needs it, and lets the
  # later ones through unshifted when that fails.
  mixed <- pjtransform3(c(8, Inf, 13, NA, 8, 10), c(50, 1, 54, 1, 100, 51), wgs84,
                        "+proj=longlat +ellps=GRS80 +nadgrids=cartexshift.ct2")
  expect_identical(mixed, cbind(c(Inf, Inf, Inf, NA, Inf, Inf), c(Inf, Inf, Inf, NA, Inf, Inf)))
  # An optional grid that is missing is skipped.
  expect_identical(shifted(optional = TRUE), pjtransform3(x, y, wgs84, "+proj=longlat +ellps=GRS80"))
  # Also where the library has other operations to try: it opens a grid of a
  # name it has opened before only at the first point, and trying another
  # operation then let the later points through unshifted.
  gridded <- "+proj=longlat +ellps=GRS80 +nadgrids=cartexshift.ct2"
  write_ctable2(grid)
  invisible(shifted())
  use_data_folders(c(empty, proj_data))
  expect_identical(pjtransform3(x, y, gridded, "+proj=longlat +datum=NAD27"), unusable)
  # The same grid on both sides is not needed at all, found or not.
  utm <- "+proj=utm +zone=32 +ellps=GRS80 +nadgrids=cartexshift.ct2"
  without_grid <- pjtransform3(x, y, gridded, utm)
  use_data_folders(c(found, proj_data))
  expect_identical(without_grid, pjtransform3(x, y, gridded, utm))
  expect_true(all(is.finite(without_grid)))
})

# cs2cs gives the library the same text twice, and the library finds the two
# systems the same; so must Cartex, whatever it would make of the second
# side's grids on their own (with PROJ 6, an optional grid it cannot read
# last in the list of the side read first fails the list).
test_that("a pair of one definition twice is the same system twice", {
  skip_if(Sys.which("cs2cs") == "", "no cs2cs")
  folder <- new_folder("grid")
  write_ctable2(file.path(folder, "g.ct2"), shift = 1e-5)
  writeBin(as.raw(rep(0x7f, 400)), file.path(folder, "bad.ct2"))
  x <- c(9, 100, 9.5)
  y <- c(45, 0, 45.5)
  for (grids in c("@g.ct2,@bad.ct2", "g.ct2")) {
    definition <- paste0("+proj=longlat +ellps=GRS80 +nadgrids=", paste(file.path(folder, strsplit(grids, ",")[[1]]), collapse = ","))
    definition <- gsub(paste0(folder, "/@"), paste0("@", folder, "/"), definition, fixed = TRUE)
    expect_identical(pjtransform3(x, y, definition, definition), cs2cs(x, y, definition, definition), label = grids)
  }
})

# PROJ 6 says "failed to load grid" for a point no grid covers, where a
# system has a parameter it has no use for, as for a grid it could not read;
# only the second fails the call.
test_that("a point outside every grid fails alone", {
  grid <- file.path(new_folder("grid"), "g.ct2")
  write_ctable2(grid, shift = 1e-5)
  x <- c(9, 100, 9.5)
  y <- c(45, 0, 45.5)
  grids <- paste0("+proj=longlat +ellps=GRS80 +nadgrids=")
  pairs <- list(c(wgs84, paste0(grids, "@", grid, ",@cartex_nonesuch.gsb")),
                c(wgs84, paste0(grids, "@", grid, ",@cartex_nonesuch.gsb +k=0.9")),
                c("+proj=longlat +ellps=bessel +x_0=1000", paste0(grids, grid)))
  for (pair in pairs) {
    got <- pjtransform3(x, y, pair[1], pair[2])
    expect_true(all(is.finite(got[c(1, 3), ])), label = pair[2])
    if (nzchar(Sys.which("cs2cs"))) expect_identical(got, cs2cs(x, y, pair[1], pair[2]), label = pair[2])
  }
})

test_that("a grid an +init= section names on one side and the definition on the other is one grid", {
  proj_data <- needs_proj_data()
  found <- new_folder("grids")
  empty <- new_folder("empty")
  write_ctable2(file.path(found, "cartexshift.ct2"))
  geo <- "+proj=longlat +ellps=GRS80 +nadgrids=cartexshift.ct2"
  utm <- "+proj=utm +zone=32 +ellps=GRS80 +nadgrids=cartexshift.ct2"
  for (folder in c(found, empty)) {
    writeLines(c(paste("<geo>", geo, "<>"), paste("<utm>", utm, "<>")), file.path(folder, "cartexinit"))
  }
  # On the grid and far beyond it: the library sees the same grid on both
  # sides and lets the two cancel, as when both definitions name it.
  x <- c(8, 50)
  y <- c(50, 10)
  use_data_folders(c(found, proj_data))
  lonlat <- pjtransform3(x, y, geo, utm)
  expect_true(all(is.finite(lonlat)))
  sections <- c("+init=cartexinit:geo" = geo, "+init=cartexinit:utm" = utm)
  written_out <- function(definition) if (definition %in% names(sections)) sections[[definition]] else definition
  cases <- list(list("+init=cartexinit:geo", utm, x, y),
                list(geo, "+init=cartexinit:utm", x, y),
                list("+init=cartexinit:utm", geo, lonlat[, 1], lonlat[, 2]))
  check <- function() {
    for (case in cases) {
      expected <- pjtransform3(case[[3]], case[[4]], written_out(case[[1]]), written_out(case[[2]]))
      expect_true(all(is.finite(expected)))
      expect_identical(pjtransform3(case[[3]], case[[4]], case[[1]], case[[2]]), expected)
    }
  }
  check()
  # Once the grid has been opened and is gone: the same.
  invisible(pjtransform3(8, 50, wgs84, geo))
  use_data_folders(c(empty, proj_data))
  check()
})

test_that("null in a list of grids is found once a folder holds it, whatever was looked up before", {
  proj_data <- needs_proj_data()
  found <- new_folder("grids")
  empty <- new_folder("empty")
  write_ctable2(file.path(found, "cartexshift.ct2"))
  listed <- "+proj=longlat +ellps=GRS80 +nadgrids=@cartexshift.ct2,@null"
  use_data_folders(empty)
  invisible(pjtransform3(c(0, 50), c(45, 10), listed, wgs84))
  use_data_folders(c(found, proj_data))
  # The first place is on the grid, the others beyond it, where null (which
  # PROJ 6 reads from its data folder) shifts them by nothing.
  x <- c(0, 50, -40)
  y <- c(45, 10, -20)
  got <- pjtransform3(x, y, wgs84, listed)
  expect_gt(abs(got[1, 1]), 1e-4)
  expect_equal(got[-1, ], cbind(x, y)[-1, ], tolerance = 1e-12, ignore_attr = TRUE)
  # With null the one grid found, a longitude past 180 comes back within it.
  expect_equal(pjtransform3(-181, 41.5, wgs84, "+proj=longlat +ellps=GRS80 +nadgrids=@cartexnone.gsb,@null"),
               cbind(179, 41.5), tolerance = 1e-12, ignore_attr = TRUE)
})

test_that("null alone is found once a folder holds it, in a session that looked for it before", {
  proj_data <- needs_proj_data()
  # PROJ 6 reads null from a file (this one shifts), later releases have
  # their own; the session that missed it answers as one that never looked.
  without <- new_folder("data")
  with_null <- new_folder("null")
  files <- file.path(proj_data, c("proj.db", "proj.ini"))
  file.copy(files[file.exists(files)], without)
  write_ctable2(file.path(with_null, "null"), shift = 1e-4)
  set_folders <- function(folders) {
    sprintf("Sys.setenv(PROJ_DATA = %1$s, PROJ_LIB = %1$s)",
            deparse(paste(folders, collapse = .Platform$path.sep)))
  }
  later <- c(set_folders(c(with_null, without)),
             sprintf("cat(sprintf('%%a', pjtransform3(c(2, 15), c(48, 45), %s, %s)))",
                     deparse("+proj=longlat +ellps=intl +nadgrids=@null"), deparse(wgs84)))
  looked_before <- run_child_r(c("library(Cartex)", set_folders(without),
                                 sprintf("invisible(pjtransform3(2, 48, %s, %s))",
                                         deparse(paste(wgs84, "+nadgrids=@null")), deparse(wgs84)),
                                 later))
  never_looked <- run_child_r(c("library(Cartex)", later))
  expect_identical(looked_before$status, 0L)
  expect_length(never_looked$stdout, 1)
  expect_identical(looked_before$stdout, never_looked$stdout)
})

test_that("an optional grid the library cannot read answers as in a session that never read it", {
  proj_data <- needs_proj_data()
  folder <- new_folder("grids")
  write_ctable2(file.path(folder, "cartexshift.ct2"))
  writeBin(raw(0), file.path(folder, "cartexempty.gsb"))
  # Lists where it is read last, or followed by a grid that is missing, or by
  # one that is read, or by one the other system read first.
  grs80 <- function(grids) paste("+proj=longlat +ellps=GRS80 +nadgrids=", grids, sep = "")
  pairs <- c(lapply(c("@cartexempty.gsb", "@cartexnone.gsb,@cartexempty.gsb", "@cartexempty.gsb,@cartexnone.gsb",
                      "@cartexempty.gsb,@cartexshift.ct2", "@cartexshift.ct2,@cartexempty.gsb"),
                    function(grids) c(wgs84, grs80(grids))),
             list(c("+proj=longlat +ellps=intl +nadgrids=@cartexshift.ct2", grs80("@cartexempty.gsb,@cartexshift.ct2"))))
  x <- c(2, 50)
  y <- c(48, 10)
  calls <- vapply(pairs, function(pair) {
    sprintf("cat(sprintf('%%a', pjtransform3(%s, %s, %s, %s)), sep = '\\n')",
            deparse(x), deparse(y), deparse(pair[1]), deparse(pair[2]))
  }, "")
  # Every grid read once before.
  read_before <- sprintf("invisible(pjtransform3(2, 48, %s, %s))", deparse(wgs84),
                         deparse(grs80("cartexempty.gsb,cartexshift.ct2")))
  env <- data_env(c(folder, proj_data))
  never_read <- run_child_r(c("library(Cartex)", calls), env = env)
  after_reading <- run_child_r(c("library(Cartex)", read_before, calls), env = env)
  expect_identical(never_read$status, 0L)
  expect_length(never_read$stdout, 4 * length(pairs))
  expect_identical(after_reading$stdout, never_read$stdout)
  answers <- matrix(as.numeric(never_read$stdout), 4)
  # PROJ 6 fails the last: the other system read the grid after the one it
  # cannot read first.
  if (numeric_version(pjlibrary()$proj_running) < "7") expect_identical(answers[, 6], rep(Inf, 4))
  skip_if(Sys.which("cs2cs") == "", "no cs2cs")
  use_data_folders(c(folder, proj_data))
  for (i in seq_along(pairs)) {
    expect_identical(answers[, i], c(cs2cs(x, y, pairs[[i]][1], pairs[[i]][2])), label = pairs[[i]][2])
  }
})

# An NTv2 grid of 5 x 3 nodes over 10 W to 10 E, 40 to 50 N, shifting by one
# second of arc, whose one subgrid names parent as its parent and counts
# count nodes.
write_ntv2 <- function(path, parent = "NONE", count = 15) {
  con <- file(path, "wb")
  on.exit(close(con))
  key <- function(k) writeBin(charToRaw(formatC(k, width = -8)), con)
  int <- function(k, v) { key(k); writeBin(c(as.integer(v), 0L), con, size = 4, endian = "little") }
  text <- function(k, v) { key(k); key(v) }
  real <- function(k, v) { key(k); writeBin(v, con, size = 8, endian = "little") }
  int("NUM_OREC", 11); int("NUM_SREC", 11); int("NUM_FILE", 1)
  text("GS_TYPE", "SECONDS"); text("VERSION", "NTv2.0"); text("SYSTEM_F", "A"); text("SYSTEM_T", "B")
  for (k in c("MAJOR_F", "MINOR_F", "MAJOR_T", "MINOR_T")) real(k, 6378137)
  text("SUB_NAME", "ONE"); text("PARENT", parent); text("CREATED", ""); text("UPDATED", "")
  # Longitudes count west.
  real("S_LAT", 40 * 3600); real("N_LAT", 50 * 3600); real("E_LONG", -10 * 3600)
  real("W_LONG", 10 * 3600); real("LAT_INC", 5 * 3600); real("LONG_INC", 5 * 3600)
  int("GS_COUNT", count)
  writeBin(rep(c(1, 1, 0, 0), 15), con, size = 4, endian = "little")
}

test_that("an NTv2 grid whose only subgrid names a parent is read, or refused with PROJ 6", {
  proj_data <- needs_proj_data()
  folder <- new_folder("ntv2")
  write_ntv2(file.path(folder, "cartexroot.gsb"))
  write_ntv2(file.path(folder, "cartexchild.gsb"), parent = "OTHER")
  # One PROJ 6 reads no further than the count of nodes, which is wrong.
  write_ntv2(file.path(folder, "cartexmiscount.gsb"), parent = "OTHER", count = 16)
  # PROJ 6's own reader never finishes with the second: in a session of its
  # own, so that a fault shows as a failure, not as a test run that hangs.
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("grid <- function(name) pjtransform3(c(2, 5), c(45, 47), %s, paste0(%s, name))",
            deparse(wgs84), deparse("+proj=longlat +ellps=WGS84 +nadgrids=")),
    "cat(sprintf('%a', c(grid('cartexroot.gsb'), grid('cartexchild.gsb'), grid('@cartexmiscount.gsb'))), sep = '\n')"),
    env = data_env(c(folder, proj_data)), timeout = 60)
  expect_identical(child$status, 0L)
  answers <- as.numeric(child$stdout)
  root <- answers[1:4]
  expect_gt(min(abs(root - c(2, 5, 45, 47))), 1e-4)
  proj6 <- numeric_version(pjlibrary()$proj_running) < "7"
  expect_identical(answers[5:8], if (proj6) rep(Inf, 4) else root)
  # The library fails that grid, optional as it is; Cartex does not skip it
  # as one it would refuse.
  if (proj6) expect_identical(answers[9:12], rep(Inf, 4))
  skip_if(Sys.which("cs2cs") == "", "no cs2cs")
  use_data_folders(c(folder, proj_data))
  expect_identical(answers[9:12], c(cs2cs(c(2, 5), c(45, 47), wgs84,
                                          "+proj=longlat +ellps=WGS84 +nadgrids=@cartexmiscount.gsb")))
})

test_that("a grid written as the database names it is one the library can match with its operations", {
  proj_data <- needs_proj_data()
  # A data folder of its own, with no such grid yet.
  folder <- new_folder("data")
  files <- file.path(proj_data, c("proj.db", "proj.ini"))
  file.copy(files[file.exists(files)], folder)
  use_data_folders(folder)
  x <- c(2500000, 2700000)
  y <- c(6000000, 6500000)
  nz <- "+proj=longlat +ellps=intl +nadgrids=nzgd2kgrid0005.gsb"
  # The database's operations look for the grid first, and find none.
  expect_true(all(is.finite(pjtransform3(x, y, "+init=epsg:27200", "+init=epsg:4326"))))
  # A grid of the name PROJ's database gives to a New Zealand one, over
  # Europe: points in New Zealand are off it, and the library lets the grid
  # of the definition cancel with the database's, as cs2cs does.
  write_ntv2(file.path(folder, "nzgd2kgrid0005.gsb"))
  got <- pjtransform3(x, y, "+init=epsg:27200", nz)
  expect_true(all(is.finite(got)))
  expect_identical(got, pjtransform3(x, y, "+init=epsg:27200", "+proj=longlat +ellps=intl"))
  skip_if(Sys.which("cs2cs") == "", "no cs2cs")
  expect_identical(got, cs2cs(x, y, "+init=epsg:27200", nz))
})

test_that("a grid of an operation from the database answers as in a session that never saw it", {
  proj_data <- needs_proj_data()
  # Private copies of the data folder (its database and settings).
  copy_of_data <- function() {
    folder <- new_folder("data")
    files <- file.path(proj_data, c("proj.db", "proj.ini"))
    file.copy(files[file.exists(files)], folder)
    folder
  }
  # The first with a grid of the NTF to WGS 84 operations, under the name the
  # database gives it.
  data <- copy_of_data()
  grid <- file.path(data, "ntf_r93.gsb")
  write_ctable2(grid, shift = 1e-4)
  use_data_folders(data)
  x <- c(2.35, 2.36, 2.37)
  y <- c(48.85, 48.86, 48.87)
  ntf <- function() pjtransform3(x, y, "+init=epsg:4275", "+init=epsg:4326")
  with_grid <- ntf()
  file.rename(grid, paste0(grid, ".away"))
  without_grid <- ntf()
  # Another folder alike, whose grid this session never saw.
  use_data_folders(copy_of_data())
  expect_identical(without_grid, ntf())
  expect_gt(min(abs(with_grid - without_grid)), 1e-4)
  use_data_folders(data)
  file.rename(paste0(grid, ".away"), grid)
  expect_identical(ntf(), with_grid)
  # Emptied in place once the library knows it: no point passes unshifted,
  # in this call or the next. PROJ 6 would go on applying what it read, so
  # the call is refused there, and says why.
  writeBin(raw(0), grid)
  if (numeric_version(pjlibrary()$proj_running) < "7.0") {
    expect_identical(ntf(), matrix(Inf, 3, 2))
    expect_match(pjexplain("+init=epsg:4275", "+init=epsg:4326", x, y)$reason,
                 "^PROJ 6 keeps the grid ntf_r93.gsb as this session first read it")
    skip("PROJ 6 keeps the grid it read")
  }
  expect_identical(ntf(), without_grid)
  expect_identical(ntf(), without_grid)
  expect_identical(pjexplain("+init=epsg:4275", "+init=epsg:4326", x, y)$points$result,
                   rep("ok", 3))
  write_ctable2(grid, shift = 1e-4)
  expect_identical(ntf(), with_grid)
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

test_that("a grid cut short fails its points and leaves no file open, however many there are", {
  proj_data <- needs_proj_data()
  skip_if_not(dir.exists("/proc/self/fd"), "counts open files in /proc")
  folder <- new_folder("short")
  grid <- file.path(folder, "cartexshort.gsb")
  write_ntv2(grid)
  writeBin(readBin(grid, "raw", 400), grid)  # the headers, and half a row
  use_data_folders(c(folder, proj_data))
  open_files <- function() length(list.files("/proc/self/fd"))
  before <- open_files()
  got <- pjtransform3(rep(2, 500), rep(45, 500), "+proj=longlat +ellps=WGS84 +nadgrids=cartexshort.gsb",
                      wgs84)
  expect_identical(got, matrix(Inf, 500, 2))
  expect_lte(open_files() - before, 2)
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

# PROJ's own test grid data/tests/test_hgrid.tif (MIT): a GeoTIFF of 4 x 4
# horizontal shifts over 4 E to 8 E, 51 N to 55 N, with the data uncompressed
# in its last 128 bytes.
test_hgrid_tif <- function() {
  hex <- paste0(c(
    "49492a000800000011000001030001000000040000000101030001000000040000000201",
    "030002000000200020000301030001000000010000000601030001000000010000001101",
    "0400010000007a0100001501030001000000020000001601030001000000040000001701",
    "040001000000800000001c01030001000000010000005201030001000000000000005301",
    "030002000000030003000e830c0003000000da00000082840c0006000000f2000000af87",
    "03002000000022010000b0870c000200000062010000b187020008000000720100000000",
    "0000000000000000f03f000000000000f03f000000000000000000000000000000000000",
    "000000000000000000000000000000000000000010400000000000804b40000000000000",
    "0000010001000000070000040000010002000104000001000200000800000100e6100108",
    "b187070000000608000001008e230908b087010001000b08b08701000000886d74961da4",
    "724000000040a65458415747532038347c0000006144000061460000e14400f0524600c0",
    "284500e044460000614500d0364600a08c4500c0284600c0a84500b01a4600e0c44500a0",
    "0c460000e1450020fd450020fd450000e14500a00c4600e0c44500b01a4600c0a84500c0",
    "284600a08c4500d036460000614500e0444600c0284500f052460000e144000061460000",
    "6144"), collapse = "")
  as.raw(strtoi(substring(hex, seq(1, nchar(hex), 2), seq(2, nchar(hex), 2)), 16L))
}

test_that("libtiff's messages about a grid it cannot read stay off the console", {
  folder <- new_folder("tiff")
  whole <- file.path(folder, "cartexwhole.tif")
  cut <- file.path(folder, "cartexcut.tif")
  writeBin(test_hgrid_tif(), whole)
  writeBin(test_hgrid_tif()[1:400], cut)
  gridded <- function(grid) paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid)
  applied <- pjtransform3(5, 52, gridded(whole), wgs84)
  skip_if(identical(applied, matrix(Inf, 1, 2)), "this PROJ reads no GeoTIFF grid")
  expect_gt(abs(applied[1, 1] - 5), 0.1)
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("cat(pjtransform3(5, 52, %s, %s), '')", deparse(gridded(cut)), deparse(wgs84)),
    sprintf("cat(pjtransform3(5, 52, %s, %s))", deparse(gridded(cut)), deparse(wgs84))
  ))
  expect_identical(child$stdout, "Inf Inf Inf Inf")
  expect_identical(child$stderr, character(0))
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
  child <- interrupt_child_r(interruptible(
    sprintf("pjtransform3(x, y, %s, %s)", deparse(wgs84), deparse(utm32)),
    setup = "n <- 4e7; x <- rep(9, n); y <- rep(45, n)"
  ), timeout = 30)
  expect_interrupted(child)
})
