test_that("definitions are judged by their tokens, as the library reads them", {
  usable <- c(
    "+proj=longlat +datum=WGS84",
    " \t+proj=longlat +datum=WGS84 \n",
    "+type=crs +datum=WGS84 +proj=longlat",
    "ignored text +proj=longlat +datum=WGS84",
    "+proj=utm +zone=32 +datum=WGS84 +units=us-ft",
    "+init=epsg:4326",
    "+init=epsg:32632",
    "+proj=longlat +ellps=intl +towgs84=-87,-98,-121",
    "+proj=longlat +datum=WGS84 +nadgrids=@null",
    "+proj=merc +type=crs"
  )
  unusable <- c(
    "NA",
    "",
    "   ",
    "foo",
    "WGS 84",
    "EPSG:4326",
    "proj=longlat",
    "+datum=WGS84",
    "+datum=WGS84 +proj=longlat",  # an operation to the library, not a system
    "+WGS84",
    "+type=crs",
    "+proj=nonesuch",
    "+proj=utm +zone=99",
    "+proj=longlat +ellps=nonesuch",
    "+init=epsg:999999",
    "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad",
    'GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,298.257223563]],CS[ellipsoidal,2],AXIS["lat",north],AXIS["lon",east],ANGLEUNIT["degree",0.0174532925199433]]'
  )
  answers <- vapply(c(usable, unusable), pjcheckcrs, logical(1), USE.NAMES = FALSE)
  expect_identical(answers, rep(c(TRUE, FALSE), c(length(usable), length(unusable))))
})

test_that("a missing definition reads as the text NA and is unusable", {
  expect_false(pjcheckcrs(NA_character_))
})

test_that("definitions agree with the transformation's fallback", {
  for (definition in c(wgs84, utm32, "foo", "+proj=nonesuch", NA)) {
    fallback <- identical(pjtransform3(0, 0, definition, wgs84), matrix(0, 1, 1))
    expect_identical(pjcheckcrs(definition), !fallback)
  }
})

test_that("+init= files are found by the library's own search rules", {
  proj_data <- needs_proj_data()
  folder <- tempfile("init")
  dir.create(folder)
  write_init(file.path(folder, "cartexinit"))
  code <- c("library(Cartex)", "cat(pjcheckcrs('+init=cartexinit:home'), pjcheckcrs('+init=epsg:4326'))")

  found <- run_child_r(code, data_env(c(folder, proj_data)))
  expect_identical(found$stdout, "TRUE TRUE")
  not_found <- run_child_r(code)
  expect_identical(not_found$stdout, "FALSE TRUE")
})

test_that("an +init= file is the one the library takes for the name", {
  skip_on_cran()  # runs the library's cs2cs
  skip_if(Sys.which("cs2cs") == "", "cs2cs is not installed")
  folder <- tempfile("init")
  dir.create(folder)
  # The library's database knows the old grid name ntv1_can.dat as
  # ca_nrc_ntv1_can.tif, and from PROJ 8 opens that file for the old name.
  write_init(file.path(folder, "ca_nrc_ntv1_can.tif"), utm32)
  write_init(file.path(folder, "cartexinit"), merc)
  use_data_folders(c(folder, needs_proj_data()))
  for (definition in c("+init=cartexinit:home", "+init=ntv1_can.dat:home",
                       "+init=ca_nrc_ntv1_can.tif:home")) {
    expected <- cs2cs(8, 47, wgs84, definition)
    expect_identical(pjtransform3(8, 47, wgs84, definition),
                     if (is.null(expected)) matrix(0, 1, 1) else expected, label = definition)
  }
})

test_that("PROJ_DATA is read anew when it changes, as the classic library read PROJ_LIB", {
  proj_data <- needs_proj_data()
  folder <- tempfile("init")
  empty <- tempfile("empty")
  dir.create(folder)
  dir.create(empty)
  for (name in c("cartexinit", "cartexinit2")) {
    write_init(file.path(folder, name))
  }
  path <- paste(folder, proj_data, sep = .Platform$path.sep)
  check <- "cat(pjcheckcrs('+init=epsg:4326'), pjcheckcrs('+init=cartexinit2:home'), '\\n')"
  child <- run_child_r(c(
    "library(Cartex)",
    "cat(pjcheckcrs('+init=epsg:4326'), pjcheckcrs('+init=cartexinit:home'), '\\n')",
    sprintf("Sys.setenv(PROJ_DATA = %s, PROJ_LIB = %s)", deparse(empty), deparse(empty)),
    check,
    sprintf("Sys.setenv(PROJ_DATA = %s, PROJ_LIB = %s)", deparse(path), deparse(path)),
    check
  ), data_env(path))
  expect_identical(child$stdout, c("TRUE TRUE ", "FALSE FALSE ", "TRUE TRUE "))
  expect_identical(child$stderr, character(0))
})

test_that("+init= entries answer from the file this call's settings find", {
  proj_data <- needs_proj_data()
  here <- tempfile("here")
  there <- tempfile("there")
  dir.create(here)
  dir.create(there)
  write_init(file.path(here, "cartexentry"))
  write_init(file.path(there, "cartexentry"), "+proj=utm +zone=33 +datum=WGS84")
  use_data_folders(c(here, proj_data))
  expect_identical(pjtransform3(15, 47, wgs84, "+init=cartexentry:home"),
                   pjtransform3(15, 47, wgs84, wgs84))
  use_data_folders(c(there, proj_data))
  expect_identical(pjtransform3(15, 47, wgs84, "+init=cartexentry:home"),
                   pjtransform3(15, 47, wgs84, "+proj=utm +zone=33 +datum=WGS84"))
  # Rewritten, or replaced by another file of the same name, during the session.
  write_init(file.path(there, "cartexentry"), "+proj=utm +zone=34 +datum=WGS84")
  expect_identical(pjtransform3(15, 47, wgs84, "+init=cartexentry:home"),
                   pjtransform3(15, 47, wgs84, "+proj=utm +zone=34 +datum=WGS84"))
  write_init(file.path(here, "cartexentry"), "+proj=utm +zone=35 +datum=WGS84")
  file.rename(file.path(here, "cartexentry"), file.path(there, "cartexentry"))
  expect_identical(pjtransform3(15, 47, wgs84, "+init=cartexentry:home"),
                   pjtransform3(15, 47, wgs84, "+proj=utm +zone=35 +datum=WGS84"))
  unlink(file.path(there, "cartexentry"))
  expect_false(pjcheckcrs("+init=cartexentry:home"))
  use_data_folders(c(tempdir(), proj_data))
  expect_false(pjcheckcrs("+init=cartexentry:home"))
})

test_that("the user's PROJ_USE_PROJ4_INIT_RULES decides how +init= is read", {
  child <- run_child_r(c("library(Cartex)", "cat(pjcheckcrs('+init=epsg:4326'))"),
                       "PROJ_USE_PROJ4_INIT_RULES=NO")
  expect_identical(child$stdout, "FALSE")
})

test_that("a value that holds blanks reaches the library whole", {
  root <- tempfile("cartex")
  spaced <- file.path(root, "folder with a space")
  plain <- file.path(root, "folder")
  odd <- file.path(root, "a;b\tc")
  for (folder in c(spaced, plain, odd)) {
    dir.create(folder, recursive = TRUE)
    write_ctable2(file.path(folder, "shift.ct2"))
    write_init(file.path(folder, "cartexinit"))
  }
  grid <- "+proj=longlat +ellps=GRS80 +nadgrids="
  # Each definition against one that must answer the same: without the token
  # whose value holds blanks, or with its file in a folder without a space.
  cases <- list(
    c(paste(utm32, "+title=Zone 32, north of the equator, not south"), utm32),
    c(paste(utm32, "+title=Grid with k=0.5 scale"), utm32),
    c(paste(utm32, "+title=a \"quoted\" word;\r\v\fmore"), utm32),
    c(paste0(grid, spaced, "/shift.ct2"), paste0(grid, plain, "/shift.ct2")),
    c(paste0("+init=", spaced, "/cartexinit:home"), wgs84),
    c(paste0("+init=", odd, "/cartexinit:home"), wgs84)
  )
  for (case in cases) {
    expect_identical(pjtransform3(9, 45, wgs84, case[[1]]), pjtransform3(9, 45, wgs84, case[[2]]),
                     label = case[[1]])
  }
  # The grid is applied, not ignored.
  expect_false(isTRUE(all.equal(pjtransform3(9, 45, wgs84, paste0(grid, plain, "/shift.ct2")),
                                pjtransform3(9, 45, wgs84, paste0(grid, "@null")))))
})

test_that("a FIFO, device or folder named as a file is refused at once", {
  skip_if(.Platform$OS.type == "windows", "Windows has no FIFOs and no /dev/zero")
  skip_if(Sys.which("mkfifo") == "", "mkfifo is not installed")
  folder <- tempfile("special")
  dir.create(file.path(folder, "folder"), recursive = TRUE)
  fifo <- file.path(folder, "fifo")
  system2("mkfifo", shQuote(fifo))
  # In a child, so that a blocking open() stops the child, not the tests.
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("files <- c(%s, %s, '/dev/zero')", deparse(fifo), deparse(file.path(folder, "folder"))),
    "cat(vapply(paste0('+init=', files, ':1'), pjcheckcrs, logical(1)), '\\n')",
    sprintf("cat(pjtransform3(9, 45, %s, %s), '\\n')",
            deparse(paste0("+proj=longlat +ellps=GRS80 +nadgrids=", fifo)), deparse(wgs84))
  ), timeout = 30)
  expect_identical(child$stdout, c("FALSE FALSE FALSE ", "Inf Inf "))
})

test_that("an epsg file in the search path wins, and an epsg FIFO is refused without waiting", {
  proj_data <- needs_proj_data()
  folder <- tempfile("epsg")
  dir.create(folder)
  write_init(file.path(folder, "epsg"), "+proj=utm +zone=33 +datum=WGS84", "4326")
  local({
    use_data_folders(c(folder, proj_data))
    expect_identical(pjtransform3(15, 47, wgs84, "+init=epsg:4326"),
                     pjtransform3(15, 47, wgs84, "+proj=utm +zone=33 +datum=WGS84"))
  })
  skip_if(.Platform$OS.type == "windows", "Windows has no FIFOs")
  skip_if(Sys.which("mkfifo") == "", "mkfifo is not installed")
  unlink(file.path(folder, "epsg"))
  system2("mkfifo", shQuote(file.path(folder, "epsg")))
  # In a child, so that a blocking open() stops the child, not the tests.
  child <- run_child_r(c("library(Cartex)", "cat(pjcheckcrs('+init=epsg:4326'), pjcheckcrs('+init=epsg:3857'))"),
                       data_env(c(folder, proj_data)), timeout = 30)
  expect_identical(child$stdout, "FALSE FALSE")
})

test_that("a device, a live named pipe or a folder named as a file is refused at once on Windows", {
  skip_if(.Platform$OS.type != "windows", "device names and named pipes are Windows's")
  folder <- tempfile("special")
  dir.create(folder)
  name <- sprintf("cartex-%d", Sys.getpid())
  pipe <- paste0("\\\\.\\pipe\\", name)
  # A server that holds the pipe open until the test ends (a file appears),
  # for a minute at most.
  stop_file <- file.path(folder, "stop")
  withr::defer(file.create(stop_file))
  server <- sprintf(paste("$s = New-Object System.IO.Pipes.NamedPipeServerStream('%s');",
                          "for ($i = 0; $i -lt 600 -and -not (Test-Path '%s'); $i++) { Start-Sleep -Milliseconds 100 };",
                          "$s.Dispose()"), name, stop_file)
  system2("powershell", c("-NoProfile", "-Command", shQuote(server)), wait = FALSE)
  for (i in 1:200) if (file.exists(pipe)) break else Sys.sleep(0.05)
  paths <- c("NUL", "CON", "COM1", "C:\\x\\con.ini", pipe, folder)
  # In a child, so that a blocking open stops the child, not the tests. A grid
  # that cannot be read leaves either no system (FALSE) or the point as Inf.
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("paths <- %s", paste(deparse(paths), collapse = "")),
    "cat(vapply(paste0('+init=', paths, ':1'), pjcheckcrs, logical(1)), '\\n')",
    sprintf("grid <- function(p) pjtransform3(9, 45, paste0('+proj=longlat +ellps=GRS80 +nadgrids=', p), %s)",
            deparse(wgs84)),
    "cat(vapply(paths, function(p) { r <- grid(p); identical(r, matrix(0, 1, 1)) || all(r == Inf) }, logical(1)), '\\n')"
  ), timeout = 30)
  expect_identical(child$stdout, c(paste(c(rep("FALSE", 6), ""), collapse = " "),
                                   paste(c(rep("TRUE", 6), ""), collapse = " ")))
})

test_that("a definition means the same whatever encoding its string is marked with", {
  folder <- file.path(tempfile("cartex"), "caf\u00e9")
  dir.create(folder, recursive = TRUE)
  write_init(file.path(folder, "cartexinit"))
  utf8 <- enc2utf8(paste0("+init=", folder, "/cartexinit:home"))
  latin1 <- iconv(utf8, "UTF-8", "latin1")
  expect_identical(Encoding(c(utf8, latin1)), c("UTF-8", "latin1"))
  expect_identical(utf8, latin1)
  expect_true(pjcheckcrs(utf8))
  expect_true(pjcheckcrs(latin1))
  expect_identical(pjcheckcrs(`Encoding<-`(utf8, "bytes")), l10n_info()[["UTF-8"]])
})
