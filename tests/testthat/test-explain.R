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

test_that("a proj.db that is no database is not taken for the epsg init file", {
  folder <- new_folder("nodb")
  writeBin(as.raw(rep(c(0:255), 4096)), file.path(folder, "proj.db"))
  use_data_folders(folder)
  why <- pjexplain("+init=epsg:4326")
  expect_false(why$src$set_up)
  expect_false(grepl("proj.db", why$src$reason, fixed = TRUE))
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
  if (pjlibrary()$proj_built >= "9.1") {
    expect_identical(why$points$operation[1], "UTM zone 32N")
    expect_identical(why$points$accuracy[1], 0)
  }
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

test_that("a reason from the library carries the library's own words", {
  modern <- pjlibrary()$proj_running >= "8"
  # what each release logs: from PROJ 8 the cause, before it an error's name
  cases <- list(
    list(crs = "+proj=longlat +datum=WGS48", words = "Unknown value for datum", before_8 = "elliptical parameter"),
    list(crs = "+proj=utn", words = "Unknown projection", before_8 = "unknown projection id"),
    list(crs = "+proj=longlat +ellps=WGS8", words = "Must specify ellipsoid or sphere", before_8 = "elliptical parameter"),
    list(crs = "+proj=longlat +datum=WGS84 +units=feet", words = "Invalid value for units", before_8 = "unit conversion id"),
    list(crs = "+proj=utm +zome=32 +datum=WGS84", words = "Invalid zone number", before_8 = NA),
    list(crs = "+proj=longlat +towgs84=1,2 +ellps=GRS80", words = "number of elements in TOWGS84"),
    list(crs = "+init=epsg:432", words = "crs not found")
  )
  for (case in cases) {
    words <- if (modern || is.null(case$before_8)) case$words else case$before_8
    if (is.na(words)) next
    why <- pjexplain(case$crs)
    expect_false(why$src$set_up, label = case$crs)
    expect_match(why$src$reason, paste0("library cannot set the system up: .*\\(PROJ: .*", words),
                 label = case$crs)
  }
  mars <- pjexplain("+proj=longlat +R=3396190", wgs84, 1, 2)
  expect_match(mars$reason, "no operation links the two systems: .*\\(PROJ: .*celestial body")
  expect_match(mars$points$reason, "celestial body")
})

test_that("a system written as other tools write it is told the form the package reads", {
  cases <- c("EPSG:4326" = "for the code EPSG:4326 write \\+init=epsg:4326",
             "epsg:27700" = "write \\+init=epsg:27700",
             " urn:ogc:def:crs:EPSG::27700 " = "write \\+init=epsg:27700",
             "ESRI:102100" = "an authority's code",
             'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]]]' = "WKT",
             'GEOGCRS["WGS 84"]' = "WKT",
             '{"type": "GeographicCRS", "name": "WGS 84"}' = "PROJJSON")
  for (crs in names(cases)) {
    why <- pjexplain(crs)
    expect_false(why$src$set_up, label = crs)
    expect_match(why$src$reason, paste0("^no \\+proj= or \\+init= token names the system: .*", cases[[crs]]),
                 label = crs)
  }
  expect_identical(pjexplain("WGS84")$src$reason, "no +proj= or +init= token names the system")
})

test_that("what it says of grids and points is what the library does", {
  data <- needs_proj_data()
  skip_if_not(file.exists(file.path(data, "ntf_r93.gsb")), "no ntf_r93.gsb")
  ntf <- "+proj=longlat +ellps=clrk80ign +nadgrids=@cartex_nonesuch.gsb,@ntf_r93.gsb,@null"
  why <- pjexplain(ntf, wgs84, c(2.35, -20), c(48.85, 10))
  grids <- why$operation$grids
  expect_identical(grids$name, c("cartex_nonesuch.gsb", "ntf_r93.gsb", "null"))
  expect_identical(grids$optional, c(TRUE, TRUE, TRUE))
  expect_identical(grids$status, c("missing", "found", "built in"))
  expect_identical(normalizePath(grids$path[2]), normalizePath(file.path(data, "ntf_r93.gsb")))
  # a point off the grid that is found is not blamed on the optional one
  expect_identical(why$points$result, c("ok", "ok"))
  expect_true(all(is.na(why$points$reason)))
  unshifted <- pjexplain("+proj=longlat +ellps=clrk80ign +nadgrids=@cartex_nonesuch.gsb", wgs84, 2.35, 48.85)
  expect_identical(unshifted$points$result, "ok")
  expect_match(unshifted$points$reason, "not shifted: .*cartex_nonesuch.gsb missing")
})

test_that("a conversion is exact, text before the first token is said, and y goes with x", {
  # a conversion is exact
  expect_identical(pjexplain(wgs84, utm32)$operation$accuracy, 0)
  # text before the first token is read as nothing, and said
  lead <- pjexplain("ellps=WGS84 +proj=longlat")
  expect_true(lead$src$set_up)
  expect_identical(lead$src$ignored, "ellps=WGS84")
  expect_output(print(lead), "read as nothing: ellps=WGS84")
  expect_true(is.na(pjexplain(wgs84)$src$ignored))
  # x without y is refused, as pjtransform3 refuses it
  expect_error(pjexplain(wgs84, utm32, 8), "takes y with x")
})

test_that("a file named like a grid that the library does not read as one is not found", {
  data <- needs_proj_data()
  folder <- new_folder("unreadable")
  writeLines("not a grid", file.path(folder, "cartex_text.gsb"))
  write_ctable2(file.path(folder, "cartex_grid.ct2"))
  use_data_folders(c(folder, data))
  for (optional in c("", "@")) {
    nad <- paste0("+proj=longlat +ellps=clrk80ign +nadgrids=", optional, "cartex_text.gsb,",
                  optional, "cartex_grid.ct2")
    grids <- pjexplain(nad, wgs84, 2.35, 48.85)$operation$grids
    grids <- grids[order(grids$name), ]
    expect_identical(grids$status, c("found", "unreadable"), label = nad)
    expect_identical(grids$found, c(TRUE, FALSE), label = nad)
    expect_identical(normalizePath(grids$path),
                     normalizePath(file.path(folder, c("cartex_grid.ct2", "cartex_text.gsb"))))
  }
  text_only <- pjexplain("+proj=longlat +ellps=clrk80ign +nadgrids=cartex_text.gsb", wgs84, 2.35, 48.85)
  expect_identical(text_only$points$result, "Inf")
  expect_match(text_only$points$reason, "not read as a grid: .*cartex_text.gsb")
})

test_that("a pair lists every candidate, and names the grid that rules a better one out", {
  data <- needs_proj_data()
  skip_if(length(list.files(data, "OSTN15")) > 0, "the OSTN15 grid is installed")
  why <- pjexplain("+init=epsg:4326", "+init=epsg:27700")
  candidates <- why$candidates
  expect_gt(nrow(candidates), 1)
  best <- which.min(candidates$accuracy)
  expect_false(candidates$usable[best])
  expect_match(candidates$missing[best], "OSTN15")
  expect_true(any(candidates$usable))
  expect_match(why$note, "more accurate operation.*is ruled out: it needs the missing grid .*OSTN15")
  expect_output(print(why), "not usable: .*missing grid .*OSTN15")
  # a pair of one conversion has that one
  one <- pjexplain(wgs84, utm32)$candidates
  expect_identical(one$name, "UTM zone 32N")
  expect_identical(one$usable, TRUE)
})

# projinfo of the same release, given the same definitions and the same
# +init= rules, lists the operations the library's search finds, every grid
# kept (--grid-check none): the same names, accuracies and order, and the
# same ones with a grid missing.
test_that("the candidates are the ones projinfo lists", {
  skip_if(Sys.which("projinfo") == "", "no projinfo")
  needs_proj_data()
  projinfo <- function(src, dst) {
    lines <- suppressWarnings(system2("projinfo", c("-s", shQuote(src), "-t", shQuote(dst), "--spatial-test",
                                                    "intersects", "--grid-check", "none", "--summary"),
                                      stdout = TRUE, stderr = FALSE,
                                      env = c(cs2cs_env(), "PROJ_USE_PROJ4_INIT_RULES=YES")))
    summary <- "^[^,]*, (.*?), (unknown accuracy|[0-9.]+ m)(,|$)"
    listed <- grepl(summary, lines)
    found <- regmatches(lines[listed], regexec(summary, lines[listed]))
    data.frame(name = vapply(found, `[`, "", 2),
               accuracy = suppressWarnings(as.numeric(sub(" m$", "", vapply(found, `[`, "", 3)))),
               missing = grepl(", at least one grid missing", lines[listed]))
  }
  pairs <- list(c("+init=epsg:4326", "+init=epsg:27700"), c("+init=epsg:4275", "+init=epsg:4326"),
                c("+init=epsg:4267", "+init=epsg:4326"), c("+init=epsg:4314", "+init=epsg:4326"),
                c(wgs84, utm32), c("+proj=longlat +datum=NAD27", "+proj=longlat +datum=NAD83"))
  for (pair in pairs) {
    listed <- projinfo(paste(pair[1], "+type=crs"), paste(pair[2], "+type=crs"))
    skip_if(nrow(listed) == 0, "this projinfo lists no candidates in the form read here")
    candidates <- pjexplain(pair[1], pair[2])$candidates
    label <- paste(pair, collapse = " to ")
    expect_identical(candidates$name, listed$name, label = label)
    expect_identical(candidates$accuracy, listed$accuracy, label = label)
    missing <- vapply(candidates$grids, function(g) any(g$status == "missing"), TRUE)
    expect_identical(missing, listed$missing, label = label)
  }
})
