# A kept pair, and the context it was made in, answers only while every path
# the library looked at means what it meant then, however it came to mean
# something else: a link pointed elsewhere, another working folder, a write
# through a link in another folder, times restored, a forked worker. Each
# answer is the one a session that never saw the earlier file gives.

x <- c(8, 13)
y <- c(50, 54)
shifted <- function(grid) pjtransform3(x, y, paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid), wgs84)
unusable <- matrix(Inf, 2, 2)

# What a grid of this shift gives where the library never read another file
# under its name.
fresh_answer <- function(shift) {
  grid <- file.path(new_folder("fresh"), "cartexfresh.ct2")
  write_ctable2(grid, shift)
  shifted(grid)
}

# Points a link at target as `ln -sfn` does: a new link moved over the old.
repoint <- function(link, target) {
  new <- paste0(link, ".new")
  file.symlink(target, new)
  file.rename(new, link)
}

# Gives path the access and modification times of reference, as `touch -r`
# does (its change time moves on, as no user can set it).
restore_times <- function(path, reference) system2("touch", c("-r", shQuote(reference), shQuote(path)))

for (cache in c(TRUE, FALSE)) {
  on_off <- if (cache) "on" else "off"

  test_that(paste("a data folder reached through a link is read anew once the link points elsewhere, cache", on_off), {
    skip_on_os("windows")  # links need a privilege there
    withr::local_options(Cartex.cache = cache)
    proj_data <- needs_proj_data()
    a <- new_folder("a")
    b <- new_folder("b")
    write_ctable2(file.path(a, "cartexlinked.ct2"), 1e-5)
    write_ctable2(file.path(b, "cartexlinked.ct2"), 2e-5)
    link <- file.path(new_folder("link"), "data")
    file.symlink(a, link)
    use_data_folders(c(link, proj_data))
    expect_identical(shifted("cartexlinked.ct2"), fresh_answer(1e-5))
    repoint(link, b)
    expect_identical(shifted("cartexlinked.ct2"), fresh_answer(2e-5))
    repoint(link, new_folder("empty"))
    expect_identical(shifted("cartexlinked.ct2"), unusable)
  })

  # A system PROJ sets up by making its grid step first (its type written
  # otherwise than "+type=crs") cannot be made from a grid that does not
  # read; the library's list of the grids it has opened must not make it.
  test_that(paste("a grid that no longer reads fails a set-up that opens it, as in a fresh process, cache", on_off), {
    withr::local_options(Cartex.cache = cache)
    folders <- c(new_folder("known"), new_folder("known"))
    for (folder in folders) write_ctable2(file.path(folder, "cartexknown.ct2"))
    use_data_folders(c(folders[1], needs_proj_data()))
    checked <- "+TYPE=crs +proj=longlat +ellps=GRS80 +nadgrids=cartexknown.ct2"
    expect_true(all(is.finite(pjtransform3(x, y, checked, wgs84))))
    damage <- function(grid) {
      bytes <- readBin(grid, "raw", file.size(grid))
      bytes[1:9] <- as.raw(0xff)
      writeBin(bytes, grid)
    }
    # the same file damaged, then another file of that name damaged before use
    damage(file.path(folders[1], "cartexknown.ct2"))
    expect_identical(pjtransform3(x, y, checked, wgs84), matrix(0, 1, 1))
    damage(file.path(folders[2], "cartexknown.ct2"))
    use_data_folders(c(folders[2], needs_proj_data()))
    expect_identical(pjtransform3(x, y, checked, wgs84), matrix(0, 1, 1))
  })

  test_that(paste("a database reached through a link is opened anew once the link points elsewhere, cache", on_off), {
    skip_on_os("windows")
    withr::local_options(Cartex.cache = cache)
    link <- file.path(new_folder("dblink"), "data")
    file.symlink(needs_proj_data(), link)
    use_data_folders(link)
    expect_true(all(is.finite(pjtransform3(x, y, "+init=epsg:4326", "+init=epsg:32632"))))
    # Without proj.db no +init=epsg: system can be set up, not even one no
    # call has set up before, as in a fresh process.
    repoint(link, new_folder("nodb"))
    expect_identical(pjtransform3(x, y, "+init=epsg:4326", "+init=epsg:32632"), matrix(0, 1, 1))
    expect_false(pjcheckcrs("+init=epsg:32633"))
  })

  test_that(paste("names relative to the working folder are read anew after setwd(), cache", on_off), {
    withr::local_options(Cartex.cache = cache)
    proj_data <- needs_proj_data()
    folders <- c(a = new_folder("wa"), b = new_folder("wb"), none = new_folder("wnone"))
    for (folder in folders) dir.create(file.path(folder, "data"))
    write_ctable2(file.path(folders[["a"]], "data", "cartexwd.ct2"), 1e-5)
    write_ctable2(file.path(folders[["b"]], "data", "cartexwd.ct2"), 2e-5)
    expected <- list(a = fresh_answer(1e-5), b = fresh_answer(2e-5), none = unusable)
    withr::local_dir(folders[["a"]])
    # A data folder named relatively, and a grid named by a relative path.
    for (form in list(c(data = "data", grid = "cartexwd.ct2"), c(data = proj_data, grid = "./data/cartexwd.ct2"))) {
      use_data_folders(c(form[["data"]], proj_data))
      for (name in c("a", "b", "none", "a")) {
        setwd(folders[[name]])
        expect_identical(shifted(form[["grid"]]), expected[[name]], label = paste(form[["grid"]], "in", name))
      }
    }
    # An +init= file found in a data folder named relatively.
    zones <- c(a = "+proj=utm +zone=32 +datum=WGS84", b = "+proj=utm +zone=33 +datum=WGS84")
    for (name in names(zones)) write_init(file.path(folders[[name]], "data", "cartexwd"), zones[[name]], "u")
    use_data_folders(c("data", proj_data))
    for (name in c("a", "b", "none", "a")) {
      setwd(folders[[name]])
      expected <- if (name == "none") matrix(0, 1, 1) else pjtransform3(x, y, wgs84, zones[[name]])
      expect_identical(pjtransform3(x, y, wgs84, "+init=cartexwd:u"), expected, label = paste("+init= in", name))
    }
  })

  test_that(paste("a grid written through a link in another folder is read anew, cache", on_off), {
    withr::local_options(Cartex.cache = cache)
    proj_data <- needs_proj_data()
    folder <- new_folder("hard")
    grid <- file.path(folder, "cartexhard.ct2")
    write_ctable2(grid, 1e-5)
    alias <- file.path(new_folder("elsewhere"), "alias.ct2")
    skip_if_not(file.link(grid, alias), "hard links are not supported here")
    use_data_folders(c(folder, proj_data))
    expect_identical(shifted("cartexhard.ct2"), fresh_answer(1e-5))
    write_ctable2(alias, 2e-5)
    expect_identical(shifted("cartexhard.ct2"), fresh_answer(2e-5))
    con <- file(alias, "r+b")
    writeBin(raw(16), con)
    close(con)
    expect_identical(shifted("cartexhard.ct2"), unusable)
  })

  test_that(paste("a grid rewritten with its size and times restored is read anew, cache", on_off), {
    skip_on_os("windows")  # no touch -r
    withr::local_options(Cartex.cache = cache)
    proj_data <- needs_proj_data()
    folder <- new_folder("times")
    link <- file.path(new_folder("timeslink"), "data")
    file.symlink(folder, link)
    grid <- file.path(folder, "cartextimes.ct2")
    reference <- file.path(new_folder("reference"), "times")
    # Watched in its own folder, and looked at through the link.
    for (data in c(folder, link)) {
      use_data_folders(c(data, proj_data))
      write_ctable2(grid, 1e-5)
      expect_identical(shifted("cartextimes.ct2"), fresh_answer(1e-5))
      file.create(reference)
      restore_times(reference, grid)
      write_ctable2(grid, 2e-5)
      restore_times(grid, reference)
      expect_identical(shifted("cartextimes.ct2"), fresh_answer(2e-5), label = data)
    }
  })

  test_that(paste("forked workers and their parent each answer for the grid as it is, cache", on_off), {
    skip_on_os("windows")  # no fork
    withr::local_options(Cartex.cache = cache)
    proj_data <- needs_proj_data()
    folder <- new_folder("forked")
    grid <- file.path(folder, "cartexforked.ct2")
    write_ctable2(grid, 1e-5)
    use_data_folders(c(folder, proj_data))
    expect_identical(shifted("cartexforked.ct2"), fresh_answer(1e-5))
    # Changed before the fork: every worker, and then the parent, sees it,
    # whichever of them would have read the change's event first.
    write_ctable2(grid, 2e-5)
    b <- fresh_answer(2e-5)
    answers <- parallel::mclapply(1:2, function(i) shifted("cartexforked.ct2"), mc.cores = 2)
    expect_identical(answers, list(b, b))
    expect_identical(shifted("cartexforked.ct2"), b)
    # Changed in a worker, after a call there: the parent sees it too.
    c3 <- fresh_answer(3e-5)
    worker <- parallel::mcparallel({
      first <- shifted("cartexforked.ct2")
      write_ctable2(grid, 3e-5)
      list(first, shifted("cartexforked.ct2"))
    })
    expect_identical(parallel::mccollect(worker)[[1]], list(b, c3))
    expect_identical(shifted("cartexforked.ct2"), c3)
  })
}

test_that("forked workers reading one grid at once each read their own places in it", {
  skip_on_os("windows")
  skip_on_cran()  # 100 rounds of two workers
  proj_data <- needs_proj_data()
  skip_if_not(file.exists(file.path(proj_data, "ntf_r93.gsb")), "proj-data's ntf_r93.gsb is not installed")
  withr::local_envvar(PROJ_DATA = proj_data, PROJ_LIB = proj_data)
  src <- "+proj=longlat +ellps=clrk80ign +nadgrids=ntf_r93.gsb"
  # The library reads the grid's rows as points need them, through the file
  # it opened in the session, which the workers inherit: each worker must
  # read where it seeks, whatever the other does meanwhile.
  differing <- 0
  for (round in 1:100) {
    set.seed(round)
    points <- list(x = runif(3000, -5, 9), y = runif(3000, 42, 51))
    expected <- pjtransform3(points$x, points$y, src, paste(wgs84, "+no_defs"))
    invisible(pjtransform3(2, 46, src, wgs84))
    answers <- parallel::mclapply(1:2, function(i) pjtransform3(points$x, points$y, src, wgs84), mc.cores = 2)
    differing <- differing + sum(!vapply(answers, identical, logical(1), expected))
  }
  expect_identical(differing, 0)
})

test_that("a call after the environment was emptied from C, or holds long values, answers as usual", {
  skip_if_not(Sys.info()[["sysname"]] == "Linux", "clearenv() is glibc's")
  expected <- pjtransform3(x, y, wgs84, utm32)
  code <- c(
    "library(Cartex)",
    "libc <- grep('/libc[.-][^/]*$', sub('.* ', '', readLines('/proc/self/maps')), value = TRUE)[1]",
    "clearenv <- getNativeSymbolInfo('clearenv', dyn.load(libc))",
    sprintf("x <- %s; y <- %s", deparse(x), deparse(y)),
    sprintf("call <- function() pjtransform3(x, y, %s, %s)", deparse(wgs84), deparse(utm32)),
    "Sys.setenv(PROJ_CARTEX_LONG = strrep('x', 1e5))",
    "answers <- list(call())",
    "for (cache in c(TRUE, FALSE)) {",
    "  options(Cartex.cache = cache)",
    "  invisible(.C(clearenv))",
    "  answers <- c(answers, list(call()))",
    "  Sys.setenv(PROJ_CARTEX_LONG = strrep('y', 1e5))",
    "  answers <- c(answers, list(call()))",
    "}",
    "cat(deparse(lapply(answers, sprintf, fmt = '%a')), '\\n', sep = '')",
    # Emptied right after a context was made where no proj.db is: the next
    # call finds the library's own data folder, as a fresh process does.
    "Sys.setenv(PROJ_DATA = tempdir(), PROJ_LIB = tempdir())",
    "cat(pjcheckcrs('+init=epsg:4326'), '')",
    "invisible(.C(clearenv))",
    "cat(pjcheckcrs('+init=epsg:4326'), '\\n')")
  child <- run_child_r(code, env = data_env(needs_proj_data()))
  expect_identical(child$status, 0L)
  expect_identical(eval(parse(text = child$stdout[1])), rep(list(sprintf("%a", expected)), 5))
  withr::local_envvar(PROJ_DATA = NA, PROJ_LIB = NA)
  expect_identical(child$stdout[2], paste("FALSE", pjcheckcrs("+init=epsg:4326"), ""))
})
