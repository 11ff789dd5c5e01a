# With PROJ_NETWORK=ON the library downloads grids it cannot find locally,
# through the package's own transfers. An endpoint that never answers, that
# trickles, that redirects elsewhere or that sends headers the library cannot
# read must neither hang R, nor deafen it to Ctrl-C, nor lead it off the
# endpoint, nor leak a connection. The endpoints here are servers on
# 127.0.0.1 in child R processes, which end by themselves.

# The grid named here exists nowhere, so the library asks the endpoint for it.
remote_grid <- "+proj=longlat +ellps=GRS80 +nadgrids=cartex_nonesuch.tif"

# Whether this build fetches grids: PROJ 7 or later, and libcurl linked in.
network_built <- function() pjlibrary()$downloads

skip_if_no_network <- function() {
  skip_on_cran()
  skip_if_not(network_built(), "this build does not fetch grids (PROJ 6, or no libcurl)")
}

# Starts a server in a child R process: code runs once `server` listens on a
# free port, with note(text) to record what it sees and `deadline`, lifetime
# seconds on, by which it ends. It is stopped when the calling test ends.
# Returns its port and a function that gives what it has noted.
child_server <- function(code, lifetime = 90, env = parent.frame()) {
  folder <- tempfile("server")
  dir.create(folder)
  files <- file.path(folder, c("port", "notes", "pid"))
  run_child_r(c(
    sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(files[3])),
    sprintf("deadline <- Sys.time() + %d", lifetime),
    sprintf("note <- function(text) cat(text, '\\n', sep = '', file = %s, append = TRUE)",
            deparse(files[2])),
    paste("listen_on_free_port <-", paste(deparse(listen_on_free_port), collapse = "\n")),
    "listening <- listen_on_free_port()",
    "server <- listening$server",
    "port <- listening$port",
    sprintf("writeLines(as.character(port), %s)", deparse(files[1])),
    code
  ), wait = FALSE)
  started <- wait_for(function() file.exists(files[1]) && length(readLines(files[1])) == 1, 20)
  if (file.exists(files[3])) withr::defer(tools::pskill(as.integer(readLines(files[3]))), envir = env)
  if (!started) stop("the server did not start")
  list(port = as.integer(readLines(files[1])),
       notes = function() if (file.exists(files[2])) readLines(files[2]) else character())
}

# A listener that accepts one connection, notes it, and never writes a byte.
silent_listener <- function(env = parent.frame()) {
  listener <- child_server(c(
    "left <- function() max(0, as.numeric(deadline - Sys.time(), units = 'secs'))",
    "client <- tryCatch(socketAccept(server, timeout = left()), error = function(e) NULL)",
    "if (!is.null(client)) note('connected')",
    "Sys.sleep(left())"
  ), env = env)
  listener$connected <- function() "connected" %in% listener$notes()
  listener
}

# Server code the servers below share: say(con, ...) writes the pieces of a
# head, each ending in CRLF, and an empty line; read_head(con) reads a
# request's lines up to the empty one; range_of(head) gives the bytes its
# Range header asks for (NA, NA without one).
server_helpers <- c(
  "say <- function(con, ...) {",
  "  writeBin(charToRaw(paste0(c(..., ''), '\\r\\n', collapse = '')), con)",
  "  flush(con)",
  "}",
  "read_head <- function(con) {",
  "  head <- character()",
  "  repeat {",
  "    line <- tryCatch(readLines(con, n = 1), error = function(e) character())",
  "    if (length(line) == 0 || !nzchar(line)) break",
  "    head <- c(head, line)",
  "  }",
  "  head",
  "}",
  "range_of <- function(head) {",
  "  range <- Filter(length, regmatches(head, regexec('^Range: *bytes=([0-9]+)-([0-9]+)', head, ignore.case = TRUE)))",
  "  if (length(range)) as.numeric(range[[1]][2:3]) else c(NA, NA)",
  "}")

# An HTTP server that takes one connection at a time and notes each request
# line. answer is R code defining answer(con, path, from, to), which writes
# the whole answer to the request for path, bytes from to to (NA without a
# Range header), with say() (server_helpers); the server closes the
# connection after it.
http_server <- function(answer, lifetime = 90, env = parent.frame()) {
  child_server(c(
    server_helpers,
    answer,
    "while (Sys.time() < deadline) {",
    "  left <- as.numeric(deadline - Sys.time(), units = 'secs')",
    "  con <- tryCatch(socketAccept(server, blocking = TRUE, open = 'r+b', timeout = left),",
    "                  error = function(e) NULL)",
    "  if (is.null(con)) break",
    "  head <- read_head(con)",
    "  if (length(head) > 0) {",
    "    note(head[1])",
    "    range <- range_of(head)",
    "    tryCatch(answer(con, strsplit(head[1], ' ')[[1]][2], range[1], range[2]),",
    "             error = function(e) NULL)",
    "  }",
    "  close(con)",
    "}"
  ), lifetime, env)
}

network_env <- function(port, path = "", scheme = "http", writable = tempfile("writable")) {
  dir.create(writable, showWarnings = FALSE)
  c("PROJ_NETWORK=ON", sprintf("PROJ_NETWORK_ENDPOINT=%s://127.0.0.1:%d%s", scheme, port, path),
    paste0("PROJ_USER_WRITABLE_DIRECTORY=", writable))
}

test_that("a silent endpoint costs a bounded wait, never a hang", {
  skip_on_cran()
  listener <- silent_listener()
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("r <- pjtransform3(9, 45, %s, %s)", deparse(remote_grid), deparse(wgs84)),
    "cat(r, '\\n')"
  ), network_env(listener$port), timeout = 120)
  expect_identical(child$status, 0L)
  expect_identical(child$stdout, "Inf Inf ")
  expect_identical(listener$connected(), network_built())
})

# Two bytes a second: never slow enough for the rule on stalled transfers.
trickle_answer <- c(
  "answer <- function(con, path, from, to) {",
  "  say(con, 'HTTP/1.1 206 Partial Content', 'Content-Range: bytes 0-16383/1000000',",
  "       'Content-Length: 16384', 'Connection: close')",
  "  while (Sys.time() < deadline && !socketSelect(list(con), timeout = 0.5)) {",
  "    writeBin(as.raw(0), con)",
  "    flush(con)",
  "  }",
  "}")

test_that("an endpoint that trickles costs a bounded wait, never a hang", {
  skip_if_no_network()
  endpoint <- http_server(trickle_answer, lifetime = 150)
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("t <- system.time(r <- pjtransform3(9, 45, %s, %s))[['elapsed']]",
            deparse(remote_grid), deparse(wgs84)),
    "cat(r, '\\n')",
    "cat(t, '\\n')"
  ), network_env(endpoint$port), timeout = 140)
  expect_identical(child$status, 0L)
  expect_identical(child$stdout[1], "Inf Inf ")
  # A hang guard: each range gives up after some 15 seconds, and the library
  # asks for the grid at most twice in a call.
  expect_lt(as.numeric(child$stdout[2]), 90)
  expect_match(endpoint$notes(), "^GET /cartex_nonesuch.tif ")
})

test_that("Ctrl-C stops a download at once, and the next call is right", {
  skip_if_no_network()
  servers <- list(silent = function() {
    listener <- silent_listener(parent.frame())
    list(port = listener$port, busy = listener$connected)
  }, trickling = function() {
    endpoint <- http_server(trickle_answer, env = parent.frame())
    list(port = endpoint$port, busy = function() length(endpoint$notes()) > 0)
  })
  for (kind in names(servers)) {
    server <- servers[[kind]]()
    child <- interrupt_child_r(
      interruptible(sprintf("pjtransform3(9, 45, %s, %s)", deparse(remote_grid), deparse(wgs84))),
      network_env(server$port), when = server$busy)
    expect_interrupted(child, label = kind)
    # Generous: a transfer gives up by itself only after 10 seconds or more.
    expect_lt(child$seconds, 5, label = kind)
  }
})

# Serves grid at <base>/moved/<its name>, in the ranges asked for, and
# answers every other request with a redirect (status) to location, where
# PORT stands for the server's port. behaviour says how the grid is sent:
# "range" as a sane server does, or in one of the ways a server can go wrong.
grid_answer <- function(grid, location, status = "302 Found", behaviour = "range", base = "") c(
  sprintf("grid <- readBin(%s, 'raw', file.size(%s))", deparse(grid), deparse(grid)),
  sprintf("grid_path <- %s", deparse(paste0(base, "/moved/", basename(grid)))),
  sprintf("location <- sub('PORT', port, %s, fixed = TRUE)", deparse(location)),
  "answer <- function(con, path, from, to) {",
  "  if (path != grid_path) {",
  sprintf("    return(say(con, 'HTTP/1.1 %s', paste('Location:', location), 'Content-Length: 0',", status),
  "               'Connection: close'))",
  "  }",
  "  if (is.na(from)) { from <- 0; to <- length(grid) - 1 }",
  "  asked <- to - from + 1",
  "  to <- min(to, length(grid) - 1)",
  "  part <- grid[(from:to) + 1]",
  "  range <- sprintf('Content-Range: bytes %.0f-%.0f/%d', from, to, length(grid))",
  "  length_of <- function(bytes) sprintf('Content-Length: %d', length(bytes))",
  "  partial <- function(...) say(con, 'HTTP/1.1 206 Partial Content', range, ..., 'Connection: close')",
  sprintf("  switch(%s,", deparse(behaviour)),
  "    range = { partial(length_of(part)); writeBin(part, con) },",
  "    whole = { say(con, 'HTTP/1.1 200 OK', length_of(grid), 'Connection: close'); writeBin(grid, con) },",
  "    whole_with_range = { say(con, 'HTTP/1.1 200 OK', range, length_of(part), 'Connection: close')",
  "                         writeBin(part, con) },",
  "    beyond_asked = { padded <- c(part, raw(asked + 1000 - length(part)))",
  "                     say(con, 'HTTP/1.1 206 Partial Content', length_of(padded), 'Connection: close',",
  "                         sprintf('Content-Range: bytes %.0f-%.0f/%.0f', from, from + asked - 1, from + asked))",
  "                     writeBin(padded, con) },",
  "    longer = { longer <- c(part, as.raw(rep(0x55, 100))); partial(length_of(longer)); writeBin(longer, con) },",
  "    short = { half <- part[seq_len(max(1, length(part) %/% 2))]",
  "              say(con, 'HTTP/1.1 206 Partial Content', length_of(half), 'Connection: close',",
  "                  sprintf('Content-Range: bytes %.0f-%.0f/%d', from, from + length(half) - 1, length(grid)))",
  "              writeBin(half, con) },",
  "    gzip = { packed <- memCompress(part, 'gzip'); partial('Content-Encoding: gzip', length_of(packed))",
  "             writeBin(packed, con) },",
  "    chunked = { partial('Transfer-Encoding: chunked')",
  "                for (start in seq(1, length(part), by = 100)) {",
  "                  piece <- part[start:min(start + 99, length(part))]",
  "                  writeBin(c(charToRaw(sprintf('%x\\r\\n', length(piece))), piece, charToRaw('\\r\\n')), con)",
  "                }",
  "                writeBin(charToRaw('0\\r\\n\\r\\n'), con) },",
  "    huge_headers = { partial(sprintf('X-Filler-%d: %s', 1:2000, strrep('x', 1000)), length_of(part))",
  "                     writeBin(part, con) })",
  "  flush(con)",
  "}")

test_that("a redirect is followed only while it stays under the endpoint", {
  skip_if_no_network()
  folder <- tempfile("grid")
  dir.create(folder)
  grid <- file.path(folder, "cartex_remote_shift.ct2")
  write_ctable2(grid, shift = 1e-5)
  remote <- "+proj=longlat +ellps=GRS80 +nadgrids=cartex_remote_shift.ct2"
  local <- sprintf("%.9f", pjtransform3(9, 45, paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid), wgs84))
  # The grid moves the point, so its result shows that it was applied.
  expect_false(identical(local, sprintf("%.9f", pjtransform3(9, 45, "+proj=longlat +ellps=GRS80", wgs84))))
  elsewhere <- silent_listener()
  cases <- list(
    list(location = "/moved/cartex_remote_shift.ct2", stdout = paste(c(local, ""), collapse = " ")),
    list(location = sprintf("http://127.0.0.2:%d/moved/cartex_remote_shift.ct2", elsewhere$port),
         stdout = "Inf Inf "))
  for (case in cases) {
    endpoint <- http_server(grid_answer(grid, case$location), lifetime = 60)
    child <- run_child_r(c(
      "library(Cartex)",
      sprintf("cat(sprintf('%%.9f', pjtransform3(9, 45, %s, %s)), '\\n')", deparse(remote), deparse(wgs84))
    ), network_env(endpoint$port), timeout = 60)
    expect_identical(child$stdout, case$stdout, label = case$location)
    expect_match(endpoint$notes()[1], "^GET /cartex_remote_shift.ct2 ", label = case$location)
  }
  # The redirect target has had the time of the whole call to be reached.
  expect_false(elsewhere$connected())
})

# A grid of 64 x 64 nodes in folder, whose rows for points at 55 N and
# above lie past the first range of 16 kB the library asks for (the header's),
# served as cartex_remote_rows.ct2; its path and the definition naming it.
rows_grid <- function(folder) {
  grid <- file.path(folder, "cartex_remote_rows.ct2")
  write_ctable2(grid, shift = 1e-5, nodes = 64)
  list(path = grid, remote = "+proj=longlat +ellps=GRS80 +nadgrids=cartex_remote_rows.ct2")
}

test_that("a range that comes short is no answer, and is not kept in the cache of grid pieces", {
  skip_if_no_network()
  folder <- new_folder("grid")
  rows <- rows_grid(folder)
  grid <- rows$path
  remote <- rows$remote
  local <- sprintf("%.9f", pjtransform3(9, 55, paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid), wgs84))
  call <- c("library(Cartex)",
            sprintf("cat(sprintf('%%.9f', pjtransform3(9, 55, %s, %s)), '\\n')", deparse(remote), deparse(wgs84)))
  writable <- tempfile("writable")
  # Whole first pieces and, while the file `short` exists, later ones of half
  # the bytes asked for, with an honest Content-Range.
  short_while <- file.path(folder, "short")
  file.create(short_while)
  server <- http_server(c(grid_answer(grid, "/moved/cartex_remote_rows.ct2", behaviour = "range"),
                         "whole_answer <- answer",
                         "answer <- function(con, path, from, to) {",
                         sprintf("  if (file.exists(%s) && !is.na(from) && from > 0 && path == grid_path) {",
                                 deparse(short_while)),
                         "    grid_range <- grid[(from:min(to, length(grid) - 1)) + 1]",
                         "    half <- grid_range[seq_len(length(grid_range) %/% 2)]",
                         "    say(con, 'HTTP/1.1 206 Partial Content', sprintf('Content-Length: %d', length(half)),",
                         "        sprintf('Content-Range: bytes %.0f-%.0f/%d', from, from + length(half) - 1, length(grid)),",
                         "        'Connection: close')",
                         "    writeBin(half, con); flush(con); return(invisible())",
                         "  }",
                         "  whole_answer(con, path, from, to)",
                         "}"), lifetime = 60)
  child <- run_child_r(call, network_env(server$port, writable = writable), timeout = 60)
  expect_identical(child$stdout, "Inf Inf ")
  # Another process with the same cache, the server sane now, gets the grid's
  # true value: nothing short was kept.
  unlink(short_while)
  child <- run_child_r(call, network_env(server$port, writable = writable), timeout = 60)
  expect_identical(child$stdout, paste(c(local, ""), collapse = " "))
})

test_that("a server that answers and then stalls costs a call a minute at most, whatever its points", {
  skip_if_no_network()
  rows <- rows_grid(new_folder("grid"))
  grid <- rows$path
  remote <- rows$remote
  # The first range (the header) comes; a later one never does, and the
  # server answers nothing more.
  server <- http_server(c(grid_answer(grid, "/moved/cartex_remote_rows.ct2"),
                          "whole_answer <- answer",
                          "answer <- function(con, path, from, to) {",
                          "  if (!is.na(from) && from > 0) return(Sys.sleep(as.numeric(deadline - Sys.time(), units = 'secs')))",
                          "  whole_answer(con, path, from, to)",
                          "}"), lifetime = 150)
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("took <- system.time(r <- pjtransform3(rep(9, 8), seq(55, 58, length.out = 8), %s, %s))",
            deparse(remote), deparse(wgs84)),
    "cat(all(r == Inf), took[['elapsed']], '\\n')"
  ), network_env(server$port), timeout = 140)
  answer <- strsplit(trimws(child$stdout), " ")[[1]]
  expect_identical(answer[1], "TRUE")
  # Each of the 8 points used to wait for the server on its own (80 s and more).
  expect_lt(as.numeric(answer[2]), 60)
})

test_that("a grid the endpoint cannot give fails only its own points when the library chooses per point", {
  skip_if_no_network()
  data <- system_proj_data()
  skip_if(!nzchar(data), "no proj.db found")
  # A data folder with the database and no grids: with the network on, NTF's
  # grid operation is one the library may download, and the endpoint answers
  # 503. The point in France is the grid's and fails; the others take the
  # Helmert operation, as they do with the network off; the point after the
  # failed one is not let through unshifted.
  folder <- new_folder("data")
  file.symlink(file.path(data, "proj.db"), file.path(folder, "proj.db"))
  server <- http_server("answer <- function(con, path, from, to) say(con, 'HTTP/1.1 503 Service Unavailable', 'Content-Length: 0', 'Connection: close')")
  call <- c("library(Cartex)",
            "r <- pjtransform3(c(2.35, -3, 10), c(48.85, 40, 60), '+init=epsg:4275', '+init=epsg:4326')",
            "cat(sprintf('%a', r), '\\n')")
  online <- run_child_r(call, c(network_env(server$port), data_env(folder)), timeout = 60)
  offline <- run_child_r(call, data_env(folder), timeout = 60)
  online <- strsplit(trimws(online$stdout), " ")[[1]]
  offline <- strsplit(trimws(offline$stdout), " ")[[1]]
  expect_identical(online[c(1, 4)], c("Inf", "Inf"))
  expect_identical(online[-c(1, 4)], offline[-c(1, 4)])
  expect_false("Inf" %in% offline)
  # the reason names the grid's URL and what the endpoint answered
  explained <- run_child_r(c("library(Cartex)",
                             "cat(pjexplain('+init=epsg:4275', '+init=epsg:4326', 2.35, 48.85)$points$reason, '\\n')"),
                           c(network_env(server$port), data_env(folder)), timeout = 60)
  expect_match(explained$stdout, sprintf("http://127.0.0.1:%d/[^ ]*ntf_r93[^ ]*: HTTP status 503", server$port))
})

test_that("a downloaded grid the library cannot read lets no later point through unshifted", {
  skip_if_no_network()
  skip_if(numeric_version(pjlibrary()$proj_running) < "8.2",
          "before PROJ 8.2 the operation cannot be made again cheaply after each failed point")
  # Its header spoiled: every point through it fails in a fresh process,
  # where the library, which opens a downloaded grid at the first point
  # needing it, took the later points through an operation it had spent.
  grid <- file.path(new_folder("grid"), "cartex_remote_bad.ct2")
  write_ctable2(grid, shift = 1e-5)
  bytes <- readBin(grid, "raw", file.size(grid))
  bytes[1:16] <- as.raw(0xff)
  writeBin(bytes, grid)
  server <- http_server(grid_answer(grid, "/moved/cartex_remote_bad.ct2"))
  child <- run_child_r(c(
    "library(Cartex)",
    paste("r <- pjtransform3(c(2.35, 2.36, -3), c(48.85, 48.86, 40), '+init=epsg:4275',",
          "'+proj=utm +zone=31 +ellps=clrk80ign +nadgrids=cartex_remote_bad.ct2')"),
    "cat(sprintf('%a', r), '\\n')"
  ), network_env(server$port), timeout = 60)
  expect_identical(strsplit(trimws(child$stdout), " ")[[1]], rep("Inf", 6))
})

# PROJ keeps downloaded pieces of 16 kB in cache.db and reads them back at
# their length as stored. A piece shorter than its place in the file (the
# first of two here), written there by another program, is not used: the
# library fetches it again.
test_that("a piece in cache.db shorter than its place in the file is fetched again", {
  skip_if_no_network()
  skip_if(Sys.which("sqlite3") == "", "no sqlite3 to write cache.db with")
  grid <- file.path(new_folder("grid"), "cartex_remote_two.ct2")
  write_ctable2(grid, shift = 1e-5, nodes = 50)
  local <- sprintf("%.9f", pjtransform3(9, 45, paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid), wgs84))
  server <- http_server(grid_answer(grid, "/moved/cartex_remote_two.ct2"))
  env <- network_env(server$port, writable = new_folder("writable"))
  cache <- file.path(sub("^PROJ_USER_WRITABLE_DIRECTORY=", "", env[3]), "cache.db")
  call <- c("library(Cartex)",
            sprintf("cat(sprintf('%%.9f', pjtransform3(9, 45, %s, %s)), '\\n')",
                    deparse("+proj=longlat +ellps=GRS80 +nadgrids=cartex_remote_two.ct2"), deparse(wgs84)))
  pieces <- function() system2("sqlite3", c(shQuote(cache), shQuote(
    "SELECT offset, data_size FROM chunks WHERE url <> 'invalidated' ORDER BY offset")), stdout = TRUE)
  expect_identical(run_child_r(call, env, timeout = 60)$stdout, paste(c(local, ""), collapse = " "))
  whole <- "0|16384"  # the one piece the point needs
  expect_identical(pieces(), whole)
  system2("sqlite3", c(shQuote(cache), shQuote("UPDATE chunks SET data_size = 8000 WHERE offset = 0")))
  expect_identical(run_child_r(call, env, timeout = 60)$stdout, paste(c(local, ""), collapse = " "))
  expect_identical(pieces(), whole)
  # A kept pair in a session that reads a piece it had not read before: the
  # second piece, put in cache.db by one process and shortened by another
  # while this session keeps the pair.
  far <- sprintf("%.9f", pjtransform3(9, 59.9, paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid), wgs84))
  session <- function(shorten) c(
    "library(Cartex)",
    sprintf("call <- function(y) sprintf('%%.9f', pjtransform3(9, y, %s, %s))",
            deparse("+proj=longlat +ellps=GRS80 +nadgrids=cartex_remote_two.ct2"), deparse(wgs84)),
    "first <- call(45)",
    if (shorten) sprintf("system2('sqlite3', c(%s, %s))", deparse(shQuote(cache)),
                         deparse(shQuote("UPDATE chunks SET data_size = 100 WHERE offset = 16384"))),
    "cat(first, call(59.9), '\\n')")
  expect_identical(run_child_r(session(FALSE), env, timeout = 60)$stdout, paste(c(local, far, ""), collapse = " "))
  expect_identical(run_child_r(session(TRUE), env, timeout = 60)$stdout, paste(c(local, far, ""), collapse = " "))
})

# A server that keeps connections open and answers on each as requests come:
# a connection that two processes share gets their requests interleaved, and
# each may read the other's answer.
keep_alive_answer <- function(grid) c(
  server_helpers,
  sprintf("grid <- readBin(%s, 'raw', file.size(%s))", deparse(grid), deparse(grid)),
  "answer <- function(con, from, to) {",
  "  to <- min(to, length(grid) - 1)",
  "  part <- grid[(from:to) + 1]",
  "  say(con, 'HTTP/1.1 206 Partial Content', sprintf('Content-Range: bytes %.0f-%.0f/%d', from, to, length(grid)),",
  "      sprintf('Content-Length: %d', length(part)))",
  "  writeBin(part, con)",
  "  flush(con)",
  "}",
  "clients <- list()",
  "while (Sys.time() < deadline) {",
  "  ready <- socketSelect(c(list(server), clients), timeout = 1)",
  "  if (ready[1]) { clients <- c(clients, list(socketAccept(server, blocking = TRUE, open = 'r+b'))); note('connected') }",
  "  for (k in rev(which(ready[-1]))) {",
  "    con <- clients[[k]]",
  "    head <- read_head(con)",
  "    if (length(head) == 0) { close(con); clients[[k]] <- NULL; next }",
  "    range <- range_of(head)",
  "    note(paste(head[1], range[1]))",
  "    answer(con, range[1], range[2])",
  "  }",
  "}")

# After a call has downloaded over a kept connection (an NTv2 grid stays open,
# and is read piece by piece), forked workers that inherit it connect afresh:
# sharing it, one worker's answer could land in another's read, for wrong
# finite coordinates.
test_that("forked workers each download over a connection of their own", {
  skip_if_no_network()
  skip_on_os("windows")
  data <- system_proj_data()
  skip_if_not(file.exists(file.path(data, "ntf_r93.gsb")), "no ntf_r93.gsb among PROJ's data")
  grid <- file.path(new_folder("grid"), "cartex_remote_ntf.gsb")
  file.copy(file.path(data, "ntf_r93.gsb"), grid)
  server <- child_server(keep_alive_answer(grid), lifetime = 120)
  lat <- seq(42.5, 50.5, length.out = 24)
  local <- sprintf("%a", pjtransform3(rep(2, 24), lat, paste0("+proj=longlat +ellps=clrk80ign +nadgrids=", grid), wgs84))
  child <- run_child_r(c(
    "library(Cartex)",
    "lat <- seq(42.5, 50.5, length.out = 24)",
    "call <- function(i) sprintf('%a', pjtransform3(2, lat[i], '+proj=longlat +ellps=clrk80ign +nadgrids=cartex_remote_ntf.gsb', '+proj=longlat +datum=WGS84'))",
    "answers <- list(call(1))",
    "for (round in 1:5) {",
    "  workers <- parallel::mclapply(seq(round + 1, 24, by = 5), call, mc.cores = 4)",
    "  answers <- c(answers, workers, list(call(round + 1)))",
    "}",
    "cat(unlist(answers), sep = '\\n')"
  ), network_env(server$port), timeout = 110)
  expect_identical(child$status, 0L)
  asked <- c(1, unlist(lapply(1:5, function(round) c(seq(round + 1, 24, by = 5), round + 1))))
  expect_identical(child$stdout, local[as.vector(rbind(asked, 24 + asked))])
})

# The library keeps what it read of a remote grid for the process and reads
# the rest where it left off: another version's pieces, read with the first
# version's header, crashed PROJ 8.2. A file that changed on the server since
# the session first read it is not read again in the session.
test_that("a remote grid replaced on the server by another is not read in pieces of both", {
  skip_if_no_network()
  # Two NTv2 grids of different sizes, from any folder at hand.
  folders <- c(system_proj_data(), "/usr/share/proj")
  data <- Filter(function(f) all(file.exists(file.path(f, c("ntf_r93.gsb", "CHENYX06.gsb")))), folders)[1]
  skip_if(is.na(data), "no ntf_r93.gsb and CHENYX06.gsb")
  served <- file.path(new_folder("served"), "cartex_remote_swap.gsb")
  file.copy(file.path(data, "ntf_r93.gsb"), served)
  server <- http_server(c(
    sprintf("served <- %s", deparse(served)),
    "answer <- function(con, path, from, to) {",
    "  grid <- readBin(served, 'raw', file.size(served))",
    "  to <- min(to, length(grid) - 1)",
    "  say(con, 'HTTP/1.1 206 Partial Content', sprintf('Content-Range: bytes %.0f-%.0f/%d', from, to, length(grid)),",
    "      sprintf('Content-Length: %.0f', to - from + 1), 'Connection: close')",
    "  writeBin(grid[(from:to) + 1], con)",
    "}"))
  child <- run_child_r(c(
    "library(Cartex)",
    "pair <- c('+init=epsg:4326', '+proj=utm +zone=31 +ellps=clrk80ign +nadgrids=cartex_remote_swap.gsb')",
    "first <- pjtransform3(2.35, 48.85, pair[1], pair[2])",
    sprintf("invisible(file.copy(%s, %s, overwrite = TRUE))", deparse(file.path(data, "CHENYX06.gsb")), deparse(served)),
    "Sys.setenv(PROJ_DEBUG = '0')  # a context made anew, which opens the grid again",
    "set.seed(1); later <- pjtransform3(runif(200, -5, 9), runif(200, 42, 51), pair[1], pair[2])",
    "cat(is.finite(first), 'done\\n')"
  ), network_env(server$port), timeout = 90)
  expect_identical(child$status, 0L)
  expect_identical(child$stdout, "TRUE TRUE done")
})

# What each server behaviour gives, with the endpoint at /base: the grid (its
# shift applied) where a sane server would give it, Inf where the URL leaves
# the endpoint or the answer is not the bytes asked for; never a request the
# server reads as a path outside /base (dot segments, encoded dots, slashes
# or backslashes), and no descriptor left open. Every request other than the
# grid's own is redirected to the case's location, by default the grid.
test_that("downloads stay under the endpoint and take only the bytes asked for", {
  skip_if_no_network()
  skip_if_not(dir.exists("/proc/self/fd"), "no /proc/self/fd to count open files in")
  folder <- tempfile("grid")
  dir.create(folder)
  grid <- file.path(folder, "cartex_remote_shift.ct2")
  write_ctable2(grid, shift = 1e-5)
  local <- sprintf("%.9f", pjtransform3(9, 45, paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid), wgs84))
  moved <- "/base/moved/cartex_remote_shift.ct2"
  cases <- list(
    plain = list(name = "cartex_remote_shift.ct2", gives = local),
    dots_inside = list(name = "sub/./../cartex_remote_shift.ct2", gives = local),
    encoded_letter = list(name = "%63artex_remote_shift.ct2", gives = local),
    dots_outside = list(name = "sub/../../cartex_remote_shift.ct2"),
    encoded_dots = list(name = "sub/%2e%2E/%2E%2e/cartex_remote_shift.ct2"),
    encoded_slash = list(name = "..%2fcartex_remote_shift.ct2"),
    encoded_backslash = list(name = "..%5Ccartex_remote_shift.ct2"),
    backslash = list(name = "..\\cartex_remote_shift.ct2"),
    encoded_twice = list(name = "%252e%252e/cartex_remote_shift.ct2"),
    overlong_utf8 = list(name = "%c0%ae%c0%ae/cartex_remote_shift.ct2"),
    wide_escape = list(name = "%u002e%u002e/cartex_remote_shift.ct2"),
    trailing_blank = list(name = "sub/..%20/..%20/cartex_remote_shift.ct2"),
    redirect_dots_inside = list(location = "/base/sub/../moved/cartex_remote_shift.ct2", gives = local),
    redirect_absolute = list(location = paste0("http://127.0.0.1:PORT", moved), gives = local),
    redirect_308 = list(status = "308 Permanent Redirect", gives = local),
    redirect_relative_outside = list(location = "../moved/cartex_remote_shift.ct2"),
    redirect_encoded_dots = list(location = "/base/%2e%2e/moved/cartex_remote_shift.ct2"),
    redirect_path_parameter = list(location = "/base/sub/..;/moved/cartex_remote_shift.ct2"),
    redirect_other_host = list(location = paste0("//127.0.0.2:PORT", moved)),
    redirect_user_info = list(location = paste0("http://127.0.0.1:PORT@127.0.0.2:PORT", moved)),
    redirect_other_scheme = list(location = paste0("https://127.0.0.1:PORT", moved)),
    chunked = list(behaviour = "chunked", gives = local),
    whole_file = list(behaviour = "whole"),
    whole_file_with_range = list(behaviour = "whole_with_range"),
    longer_than_its_range = list(behaviour = "longer"),
    longer_than_asked = list(behaviour = "beyond_asked"),
    # Honestly short: a piece the library would take for the whole range.
    shorter_than_asked = list(behaviour = "short"),
    gzip = list(behaviour = "gzip"),
    megabytes_of_headers = list(behaviour = "huge_headers"))
  for (name in names(cases)) {
    case <- modifyList(list(name = "cartex_remote_shift.ct2", location = moved, status = "302 Found",
                            behaviour = "range", gives = c("Inf", "Inf")), cases[[name]])
    endpoint <- http_server(grid_answer(grid, case$location, case$status, case$behaviour, "/base"),
                            lifetime = 60)
    env <- network_env(endpoint$port, "/base")
    remote <- paste0("+proj=longlat +ellps=GRS80 +nadgrids=", case$name)
    child <- run_child_r(c(
      "library(Cartex)",
      "open_files <- function() length(list.files('/proc/self/fd'))",
      sprintf("call <- function() sprintf('%%.9f', pjtransform3(9, 45, %s, %s))", deparse(remote), deparse(wgs84)),
      "first <- call()",
      "after_first <- open_files()",
      "for (i in 1:4) call()",
      "cat(first, '\\n')",
      "cat(after_first, open_files(), '\\n')"
    ), env, timeout = 60)
    expect_identical(child$status, 0L, label = name)
    expect_identical(child$stdout[1], paste(c(case$gives, ""), collapse = " "), label = name)
    counts <- as.integer(strsplit(trimws(child$stdout[2]), " ")[[1]])
    expect_identical(counts[2], counts[1], label = name)
    paths <- sub("^GET ([^ ]*) .*", "\\1", endpoint$notes())
    expect_true(all(grepl("^/base/[A-Za-z0-9_./-]*$", paths) & !grepl("/[.][.]?(/|$)", paths)),
                label = paste(name, paste(paths, collapse = " ")))
  }
})

# An https endpoint on 127.0.0.1 (openssl's test server, whose -HTTP mode
# sends each file under its folder, head included, as the answer to its
# path) may redirect under itself; a redirect to http is refused even to the
# same host, which the http server here would have answered with the grid.
test_that("a redirect from https to http is refused", {
  skip_if_no_network()
  skip_on_os("windows")
  skip_if(Sys.which("openssl") == "" || Sys.which("timeout") == "", "openssl or timeout is not installed")
  folder <- tempfile("tls")
  dir.create(file.path(folder, "base"), recursive = TRUE)
  grid <- file.path(folder, "cartex_remote_shift.ct2")
  write_ctable2(grid, shift = 1e-5)
  local <- sprintf("%.9f", pjtransform3(9, 45, paste0("+proj=longlat +ellps=GRS80 +nadgrids=", grid), wgs84))
  plain <- http_server(grid_answer(grid, "/moved/cartex_remote_shift.ct2"), lifetime = 60)
  key <- file.path(folder, "key.pem")
  certificate <- file.path(folder, "certificate.pem")
  made <- system2("openssl", c("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                               "-keyout", shQuote(key), "-out", shQuote(certificate),
                               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"),
                  stdout = FALSE, stderr = FALSE)
  skip_if(made != 0, "openssl cannot make a certificate")
  # A port free now, for openssl's server to listen on.
  listening <- listen_on_free_port()
  skip_if(is.null(listening$server), "no free port for a listener")
  close(listening$server)
  port <- listening$port
  head <- function(...) charToRaw(paste0(c(..., ""), "\r\n", collapse = ""))
  redirect <- function(location) head("HTTP/1.0 302 Found", paste("Location:", location), "Content-Length: 0")
  bytes <- readBin(grid, "raw", file.size(grid))
  files <- list(
    cartex_remote_shift.ct2 = c(head("HTTP/1.0 206 Partial Content",
                                     sprintf("Content-Range: bytes 0-%d/%d", length(bytes) - 1, length(bytes)),
                                     sprintf("Content-Length: %d", length(bytes))), bytes),
    cartex_secure.ct2 = redirect(sprintf("https://127.0.0.1:%d/base/cartex_remote_shift.ct2", port)),
    cartex_downgrade.ct2 = redirect(sprintf("http://127.0.0.1:%d/moved/cartex_remote_shift.ct2", plain$port)))
  for (name in names(files)) writeBin(files[[name]], file.path(folder, "base", name))
  log <- file.path(folder, "log")
  pid <- file.path(folder, "pid")
  system2("sh", c("-c", shQuote(sprintf(
    "cd %s && echo $$ > %s && exec timeout 60 openssl s_server -HTTP -accept %d -cert %s -key %s",
    shQuote(folder), shQuote(pid), port, shQuote(certificate), shQuote(key)))),
    stdout = log, stderr = log, wait = FALSE)
  started <- wait_for(function() file.exists(log) && any(grepl("^ACCEPT", readLines(log, warn = FALSE))), 20)
  if (file.exists(pid)) withr::defer(tools::pskill(as.integer(readLines(pid))))
  expect_true(started)
  cases <- list(cartex_remote_shift.ct2 = local, cartex_secure.ct2 = local, cartex_downgrade.ct2 = c("Inf", "Inf"))
  for (name in names(cases)) {
    child <- run_child_r(c(
      "library(Cartex)",
      sprintf("cat(sprintf('%%.9f', pjtransform3(9, 45, %s, %s)), '\\n')",
              deparse(paste0("+proj=longlat +ellps=GRS80 +nadgrids=", name)), deparse(wgs84))
    ), c(network_env(port, "/base", "https"), paste0("PROJ_CURL_CA_BUNDLE=", certificate)),
    timeout = 60)
    expect_identical(child$stdout, paste(c(cases[[name]], ""), collapse = " "), label = name)
  }
  expect_identical(plain$notes(), character())
})

test_that("answers the library cannot take in leak no connection", {
  skip_if_no_network()
  skip_if_not(dir.exists("/proc/self/fd"), "no /proc/self/fd to count open files in")
  # The library reads the size after the "/" of Content-Range as an unsigned
  # 64-bit number and throws on text or on a larger number, after it has
  # opened the file and before it could close it; before PROJ 9.4 it also
  # leaves open a file whose answer has no size.
  heads <- list(garbage = c("HTTP/1.1 206 Partial Content", "Content-Range: bytes 0-16383/garbage"),
                above_64_bits = c("HTTP/1.1 206 Partial Content",
                                  "Content-Range: bytes 0-16383/18446744073709551616"),
                no_size = "HTTP/1.1 200 OK")
  for (name in names(heads)) {
    endpoint <- http_server(c(
      "answer <- function(con, path, from, to) {",
      sprintf("  say(con, %s, 'Content-Length: 16384', 'Connection: close')",
              paste(deparse(heads[[name]]), collapse = "")),
      "  writeBin(raw(16384), con)",
      "  flush(con)",
      "}"), lifetime = 120)
    child <- run_child_r(c(
      "library(Cartex)",
      "open_files <- function() length(list.files('/proc/self/fd'))",
      sprintf("call <- function() pjtransform3(9, 45, %s, %s)", deparse(remote_grid), deparse(wgs84)),
      "results <- call()",
      "after_first <- open_files()",
      "for (i in 2:100) results <- rbind(results, call())",
      "cat(unique(as.vector(results)), '\\n')",
      "cat(after_first, open_files(), '\\n')"
    ), network_env(endpoint$port), timeout = 110)
    expect_identical(child$stdout[1], "Inf ", label = name)
    counts <- as.integer(strsplit(trimws(child$stdout[2]), " ")[[1]])
    expect_identical(counts[2], counts[1], label = name)
    expect_gte(length(endpoint$notes()), 100, label = name)
  }
})

test_that("without PROJ_NETWORK=ON nothing is fetched", {
  skip_on_cran()
  listener <- silent_listener()
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("cat(pjtransform3(9, 45, %s, %s), '\\n')", deparse(remote_grid), deparse(wgs84))
  ), c("PROJ_NETWORK=OFF", sprintf("PROJ_NETWORK_ENDPOINT=http://127.0.0.1:%d", listener$port)),
  timeout = 60)
  expect_identical(child$stdout, "Inf Inf ")
  Sys.sleep(0.2)
  expect_false(listener$connected())
})

test_that("a network another package turned on in the shared context fetches nothing", {
  skip_on_cran()
  flags <- proj_probe_flags()
  listener <- silent_listener()
  code <- c(
    "#include <Rcpp.h>",
    "#include <proj.h>",
    "// [[Rcpp::export]]",
    "bool shareNetwork(std::string url) {",
    "#if PROJ_VERSION_MAJOR >= 7",
    "  proj_context_set_url_endpoint(PJ_DEFAULT_CTX, url.c_str());",
    "  return proj_context_set_enable_network(PJ_DEFAULT_CTX, 1);",
    "#else",
    "  return false;",
    "#endif",
    "}")
  child <- run_child_r(c(
    "library(Cartex)",
    sprintf("Rcpp::sourceCpp(code = %s, cacheDir = %s)", deparse(paste(code, collapse = "\n")),
            deparse(tempfile("probe"))),
    sprintf("cat(shareNetwork('http://127.0.0.1:%d'), '\\n')", listener$port),
    sprintf("cat(pjtransform3(9, 45, %s, %s), '\\n')", deparse(remote_grid), deparse(wgs84))
  ), paste0(names(flags), "=", shQuote(flags)), timeout = 120)
  # PROJ's own downloads set no timeout: had they been used, the call would
  # still be waiting when the child is stopped.
  skip_if(identical(child$stdout[1], "FALSE "), "the library has no network of its own")
  expect_identical(child$stdout, c("TRUE ", "Inf Inf "))
  Sys.sleep(0.2)
  expect_false(listener$connected())
})
