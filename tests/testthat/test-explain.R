# pjexplain() says what pjcheckcrs() and pjtransform3() do with a definition,
# a pair and points, and why, from the bridge's own notes where it decides.
# Reasons are matched on the package's stable words, or on words every
# release's message shares.

wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"

# An +init= file in a temporary folder holding one section s of lines.
init_file <- function(lines, envir = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".init", .local_envir = envir)
  writeLines(c("<s>", lines, "<>"), path)
  path
}

test_that("a definition that cannot be set up says why, as pjcheckcrs refuses it", {
  many_tokens <- init_file(c("+proj=utm +zone=31 +ellps=WGS84", sprintf("+k%05d=1", 1:30000)))
  cases <- list(
    list(crs = "+proj=utm +zone=99", reason = "library cannot set the system up"),
    list(crs = "EPSG:4326", reason = "no \\+proj= or \\+init= token"),
    list(crs = "+proj=longlat +towgs84=1,2,3#4", reason = "'\\+towgs84=1,2,3#4' holds '#'"),
    list(crs = "+proj=longlat +nadgrids=https://example.invalid/g.tif", reason = "URL"),
    list(crs = "+init=cartex_nonesuch:1", reason = "no init file 'cartex_nonesuch'"),
    list(crs = paste0("+init=", many_tokens, ":nope"), reason = "no section <nope>"),
    list(crs = paste0("+init=", many_tokens, ":s"), reason = "tokens, past the bound of 30000"),
    list(crs = paste(rep("+proj=utm", 200), collapse = " "), reason = "200 tokens or more")
  )
  for (case in cases) {
    expect_false(pjcheckcrs(case$crs))
    why <- pjexplain(case$crs)
    expect_false(why$src$set_up, label = case$crs)
    expect_match(why$src$reason, case$reason, label = case$crs)
    expect_identical(why$answer, "FALSE")
  }
  ok <- pjexplain(utm32)
  expect_true(ok$src$set_up)
  expect_true(is.na(ok$src$reason))
})

test_that("a pair names the definition that cannot be set up", {
  why <- pjexplain(wgs84, "+proj=utm +zone=99", 8, 47)
  expect_true(why$src$set_up)
  expect_false(why$dst$set_up)
  expect_match(why$dst$reason, "library cannot set the system up")
  expect_identical(why$answer, "the 1 x 1 matrix holding 0")
  # dst is not looked at when src fails, as in pjtransform3
  why <- pjexplain("+proj=utm +zone=99", wgs84)
  expect_false(why$src$set_up)
  expect_null(why$dst)
})

test_that("each point's result is what pjtransform3 gives, with the reason", {
  x <- c(8.5, NA, 9, Inf, 8)
  y <- c(47.3, 45, 91, 47, NaN)
  why <- pjexplain(wgs84, utm32, x, y)
  result <- pjtransform3(x, y, wgs84, utm32)
  settled <- ifelse(is.na(result[, 1]), "NA", ifelse(is.infinite(result[, 1]), "Inf", "ok"))
  expect_identical(why$points$result, settled)
  expect_identical(why$points$result, c("ok", "NA", "Inf", "Inf", "NA"))
  expect_match(why$points$reason[c(2, 5)], "missing")
  expect_match(why$points$reason[4], "infinite")
  # the library's own word for a latitude past the pole, on every release
  expect_match(why$points$reason[3], "latitude|coordinate|domain", ignore.case = TRUE)
  expect_true(is.na(why$reason))
  expect_identical(why$operation$name, "UTM zone 32N")
  if (pjlibrary()$proj_built >= "9.1") expect_identical(why$points$operation[1], "UTM zone 32N")
  # and explaining leaves pjtransform3's answers as they were
  expect_identical(pjtransform3(x, y, wgs84, utm32), result)
})

test_that("a missing grid fails the points, and the operation lists it as missing", {
  needs_proj_data()
  grid <- "+proj=longlat +ellps=clrk66 +nadgrids=cartex_nonesuch.gsb"
  expect_true(pjcheckcrs(grid))
  why <- pjexplain(wgs84, grid, c(-100, -90), c(40, 41))
  expect_identical(why$points$result, c("Inf", "Inf"))
  # PROJ 6 and 7 name the grid; later releases may answer with an operation
  # among alternatives that matches no point, whose grids they do not expose
  expect_match(why$points$reason, "not found|grid|shift file|no operation", ignore.case = TRUE)
  grids <- why$operation$grids
  if (pjlibrary()$proj_built >= "7" && nrow(grids) > 0) {
    expect_identical(grids$found[grids$name == "cartex_nonesuch.gsb"], FALSE)
    expect_match(why$points$reason, "a grid the operation needs is missing: cartex_nonesuch.gsb")
  }
})

test_that("systems no operation links fail every point, and say so", {
  mars <- "+proj=longlat +a=3396190 +b=3376200"
  why <- pjexplain(wgs84, mars, 1, 2)
  expect_identical(why$points$result, "Inf")
  expect_match(why$reason, "no operation links the two systems")
  expect_identical(pjtransform3(1, 2, wgs84, mars), matrix(Inf, 1, 2))
})

test_that("it says whether the call uses the kept pair or sets one up afresh", {
  pair <- c(wgs84, "+proj=utm +zone=31 +datum=WGS84")
  withr::with_options(list(Cartex.cache = FALSE), {
    pjtransform3(3, 45, pair[1], pair[2])
    expect_identical(pjexplain(pair[1], pair[2])$setup, "fresh")
  })
  pjtransform3(3, 45, pair[1], pair[2])
  expect_identical(pjexplain(pair[1], pair[2])$setup, "kept")
  expect_identical(pjexplain(pair[1])$setup, "fresh")
})

test_that("pjlibrary names the PROJ built with and run with, and its files", {
  info <- pjlibrary()
  expect_identical(info$proj_built, info$proj_running)
  if (proj_version() > "0") expect_identical(numeric_version(info$proj_built), proj_version())
  expect_type(info$downloads, "logical")
  if (info$proj_built < "7") expect_false(info$downloads)
  expect_type(info$folders, "character")
})

test_that("the print methods print, and pjexplain itself prints nothing", {
  expect_silent(why <- pjexplain(wgs84, utm32, 8, 47))
  expect_output(print(why), "UTM zone 32N")
  expect_output(print(pjexplain("+proj=utm +zone=99")), "cannot be set up")
  expect_output(print(pjlibrary()), "PROJ built with")
})
