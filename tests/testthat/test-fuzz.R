# Definitions mutated from good ones, and coordinates from a table of extremes:
# every call must answer in its documented form, whatever it is given.
# CARTEX_FUZZ_ROUNDS makes the run shorter where every call is slow (valgrind).

rounds <- as.integer(Sys.getenv("CARTEX_FUZZ_ROUNDS", "400"))
good_definitions <- c(
  "+proj=longlat +datum=WGS84",
  "+proj=utm +zone=32 +datum=WGS84",
  "+proj=longlat +ellps=intl +towgs84=-87,-98,-121",
  "+init=epsg:3857",
  "+proj=lcc +lat_1=49 +lat_2=44 +lat_0=46.5 +lon_0=3 +x_0=700000 +y_0=6600000 +ellps=GRS80"
)
insertions <- list(
  "+", "=", " ", "\t", "\"", "'", "@null", " +nadgrids=@null", " +towgs84=", ",", "+init=",
  " +proj=", " +type=crs", " +units=", "-1e308", strrep("x", 5000),
  as.raw(c(0xc3, 0xa9)), as.raw(0xe9), as.raw(c(0xff, 0xfe)), as.raw(0x80)
)
extremes <- c(0, -0, 90, -90, 180, -180, 91, 1e308, -1e308, 4.9e-324, NaN, NA, Inf, -Inf)

mutate <- function(definition) {
  bytes <- charToRaw(definition)
  for (i in seq_len(sample(1:4, 1))) {
    at <- sample(0:length(bytes), 1)
    change <- sample(c("insert", "insert", "delete", "repeat"), 1)
    if (change == "insert") {
      piece <- insertions[[sample(length(insertions), 1)]]
      if (is.character(piece)) piece <- charToRaw(piece)
      bytes <- append(bytes, piece, after = at)
    } else if (change == "delete" && length(bytes) > 0) {
      bytes <- bytes[-seq(max(1, at), min(length(bytes), at + sample(1:8, 1)))]
    } else {
      bytes <- c(bytes, rep(charToRaw(" +no_defs"), sample(c(1, 3000), 1)))
    }
  }
  bytes <- bytes[bytes != as.raw(0)]
  rawToChar(bytes)
}

test_that("mutated definitions and extreme coordinates get documented answers", {
  withr::local_seed(20261220)
  problems <- character()
  for (i in seq_len(rounds)) {
    src <- mutate(sample(good_definitions, 1))
    dst <- if (runif(1) < 0.5) mutate(sample(good_definitions, 1)) else sample(good_definitions, 1)
    n <- sample(0:6, 1)
    x <- sample(extremes, n, replace = TRUE)
    y <- sample(extremes, n + sample(0:1, 1), replace = TRUE)

    usable <- c(pjcheckcrs(src), pjcheckcrs(dst))
    result <- pjtransform3(x, y, src, dst)
    answered <- is.logical(usable) && !anyNA(usable) &&
      if (all(usable)) {
        is.double(result) && identical(dim(result), c(n, 2L)) && is.null(dimnames(result))
      } else {
        identical(result, matrix(0, 1, 1))
      }
    if (!answered) problems <- c(problems, sprintf("%s -> %s", deparse(src), deparse(dst)))
  }
  expect_identical(problems, character())
})
