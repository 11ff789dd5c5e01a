# How a definition's tokens are read: each case against a definition that
# reads the same way (NA: refused, FALSE and the fallback).
us_ft <- paste(utm32, "+units=us-ft")

test_that("tokens are cut as the classic library cut them, and mean what the library makes of them", {
  cases <- list(
    # "#" is an ordinary character, in a title as anywhere; the title itself
    # never changes the points (a plain one reaches the library, one it would
    # cut is left out).
    c(paste(utm32, "+title=myutm +units=us-ft"), us_ft),
    c(paste(utm32, "+title=a#b +units=us-ft"), us_ft),
    c(paste(utm32, "+type=crs +title=a#b +units=us-ft"), us_ft),
    c(paste(utm32, "+title=Zone 32, k = 0.9996; \"north\" +units=us-ft"), us_ft),
    # One "+" that doubles the token's own counts once, for both readers; a
    # tripled one, a key of its own to PROJ 4, is one "+" to the library.
    c(paste(utm32, "++units=us-ft"), us_ft),
    c(paste(utm32, "+++units=us-ft"), NA),
    # Keys the library's reader would join to the token before (an empty one,
    # one that begins with ","), cut or join to the next are refused; other
    # keys reach the library, which ignores those it does not know.
    c(paste(utm32, "+=x"), NA),
    c(paste(utm32, "+title=x +=x"), NA),
    c(paste(utm32, "+,x"), NA),
    c(paste(utm32, "+=+units=us-ft"), NA),
    c(paste(utm32, "+lat-0=5 +x+y=1 +units=us-ft"), us_ft),
    c(paste(utm32, "+units =us-ft"), NA),
    c(paste(utm32, "+un#its=us-ft"), NA),
    c(paste(utm32, "+units;x=us-ft"), NA),
    c(paste(utm32, "+x, +units=us-ft"), NA),
    c(paste(utm32, "+"), utm32),
    # A token that begins with a blank is empty to PROJ 4 and what follows to
    # the library: refused; the blank before a "+" ends a token.
    c(paste(utm32, "+ units=us-ft"), NA),
    c(paste(utm32, "+ +units=us-ft"), us_ft),
    c(paste(utm32, "+units=us-ft\t\n +no_defs"), us_ft),
    # A "+" inside a token starts no token.
    c("+proj=longlat +towgs84=0,0,+0 +datum=WGS84", "+proj=longlat +towgs84=0,0,0 +datum=WGS84"),
    # A key given twice reaches the library twice, which reads +units= by
    # the first; two +init= are refused: PROJ 4 expanded the first, the
    # library expands the last.
    c(paste(us_ft, "+units=m"), us_ft),
    c("+init=epsg:32632 +init=epsg:32633", NA),
    c("+init=epsg:4326 +init=http://127.0.0.1:9/x:1", NA),
    # The library reads the text as a system only when it begins with
    # +proj=, +init= or +title=, or says +type=crs (no other "type=crs").
    c(paste("+units=us-ft", utm32), NA),
    c(paste("+title=a +units=us-ft", utm32), us_ft),
    c(paste("+type=crs +units=us-ft", utm32), us_ft),
    c(paste(utm32, "+title=type=crs"), NA),
    c(paste0("+", utm32), NA),
    # A value that ends in "," or "=", or is empty, leaves the next token a token.
    c(paste(utm32, "+lat_ts=0, +units=us-ft"), us_ft),
    c(paste(utm32, "+lat_ts= +units=us-ft"), us_ft),
    c(paste(utm32, "+x_0="), utm32),
    # Values that the library's reader would cut or squeeze are refused, and
    # so are grid names that it would split when it names the grid again.
    c(paste(utm32, "+nadgrids=a;b"), NA),
    c(paste(utm32, "+nadgrids=@null,a\tb"), NA),
    c(paste(utm32, "+geoidgrids=a\nb"), NA),
    c(paste(utm32, "+nadgrids=a\"b"), NA),
    c(paste(utm32, "+towgs84=0,0,0#1"), NA),
    c(paste(utm32, "+towgs84=0, 0,0"), NA),
    c(paste(utm32, "+nadgrids=a =b"), NA),
    c("+init=/data/Data, 2020/myinit:1", NA)
  )
  for (case in cases) {
    expected <- if (is.na(case[[2]])) matrix(0, 1, 1) else pjtransform3(8, 47, wgs84, case[[2]])
    expect_identical(pjtransform3(8, 47, wgs84, case[[1]]), expected, label = case[[1]])
    expect_identical(pjcheckcrs(case[[1]]), !is.na(case[[2]]), label = case[[1]])
  }
  # The references differ where it matters.
  expect_false(identical(pjtransform3(8, 47, wgs84, us_ft), pjtransform3(8, 47, wgs84, utm32)))
  expect_false(identical(pjtransform3(8, 47, wgs84, "+init=epsg:32633"),
                         pjtransform3(8, 47, wgs84, "+init=epsg:32632")))
})

test_that("a value whose blanks the library's reader keeps reaches it", {
  folder <- file.path(tempfile("cartex"), "Data 2020,v2")
  dir.create(folder, recursive = TRUE)
  write_init(file.path(folder, "cartexinit"))
  expect_true(pjcheckcrs(paste0("+init=", folder, "/cartexinit:home")))
})

test_that("a definition of 200 tokens or more is refused at once", {
  tokens <- function(n) paste(c(utm32, rep("+no_defs", n - 3)), collapse = " ")
  expect_true(pjcheckcrs(tokens(199)))
  expect_false(pjcheckcrs(tokens(200)))
  # Empty tokens count too.
  expect_false(pjcheckcrs(paste(utm32, strrep("+ ", 197))))
  expect_true(pjcheckcrs(paste(utm32, strrep("+ ", 196))))
  # 1 MB of tokens with keys of their own, which the library would take most
  # of a minute to read.
  big <- paste(c(utm32, sprintf("+k%06d=1", seq_len(1e5))), collapse = " ")
  expect_gt(nchar(big), 1e6)
  expect_false(pjcheckcrs(big))
  expect_identical(pjtransform3(8, 47, wgs84, big), matrix(0, 1, 1))
})

test_that("a file named by a URL is refused without the library fetching it", {
  skip_on_cran()  # a listener on localhost, and a child with the network on
  listening <- listen_on_free_port()
  skip_if(is.null(listening$server), "no free port for a listener")
  on.exit(close(listening$server))
  port <- listening$port
  url <- sprintf("http://127.0.0.1:%d/", port)
  definitions <- c(
    paste0("+init=", url, "epsg:4326"),
    paste0("+init=HTTPS://127.0.0.1:", port, "/epsg:4326"),
    paste0("+init=ftp://127.0.0.1:", port, "/epsg:4326"),
    paste0(wgs84, " +nadgrids=", url, "g.tif"),
    paste0(wgs84, " +nadgrids=@null,@", url, "g.tif"),
    paste0(wgs84, " +geoidgrids=", url, "g.tif"),
    paste0("+proj=longlat +ellps=GRS80 +grids=", url, "g.tif")
  )
  # In a child with the network on, so that a fetch would reach the listener
  # (which never answers) rather than be refused by the library.
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("definitions <- %s", paste(deparse(definitions), collapse = "")),
    "cat(vapply(definitions, pjcheckcrs, logical(1)), '\\n')",
    sprintf("cat(pjtransform3(8, 47, %s, definitions[[4]]), '\\n')", deparse(wgs84))
  ), "PROJ_NETWORK=ON", timeout = 60)
  expect_identical(child$stdout, c(paste(c(rep("FALSE", length(definitions)), ""), collapse = " "),
                                   "0 "))
  contacted <- tryCatch({
    close(suppressWarnings(socketAccept(server, timeout = 1)))
    TRUE
  }, error = function(e) FALSE)
  expect_false(contacted)
  # A path that merely holds such a text is a file like any other.
  expect_true(pjcheckcrs(paste(wgs84, "+nadgrids=@null,@./http://x")))
})
