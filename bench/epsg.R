# What a call with EPSG codes costs: one-point calls from +init=epsg:4326 to
# five systems, and one +proj= pair, in one run: Cartex with the cache of
# set-ups off (each call sets its pair up, as a first call does); PROJ set up as
# Cartex set up +init=epsg: pairs before it made pairs on one geographic
# system from the database ("before", bench/baseline.cpp); sf's sf_project
# and pyproj with a new Transformer each call, where installed (given
# "EPSG:N", as their users write it). Then loops of 1 to 10,000 calls.
# Writes epsg-setup.csv and epsg-loop.csv (bench/results/ with RECORD=yes,
# see bench/common.R). Run it with `make bench`, from the top folder.
source("bench/baseline.R")

point <- c(9, 45)

# Milliseconds per call of f: the median of 7 rounds of enough calls to take
# about 0.3 s, so that the clock's resolution does not matter.
milliseconds <- function(f) {
  once <- max(seconds(f()), 1e-4)
  calls <- max(1, round(0.3 / once))
  rounds <- vapply(1:7, function(i) seconds(for (j in seq_len(calls)) f()), 0)
  median(rounds) / calls * 1e3
}

have_sf <- requireNamespace("sf", quietly = TRUE)
python <- python_with_pyproj()
pyproj_ms <- function(src, dst) {
  if (is.na(python)) return(NA_real_)
  script <- sprintf(paste(
    "import pyproj, time, statistics",
    "def call():",
    "    t = pyproj.Transformer.from_crs(%s, %s, always_xy=True)",
    "    t.transform(9, 45)",
    "call()",
    "once = max(1e-4, (lambda s: (call(), time.perf_counter() - s)[1])(time.perf_counter()))",
    "calls = max(1, round(0.3 / once))",
    "rounds = []",
    "for r in range(7):",
    "    s = time.perf_counter()",
    "    for i in range(calls): call()",
    "    rounds.append((time.perf_counter() - s) / calls)",
    "print(statistics.median(rounds) * 1000)", sep = "\n"), deparse(src), deparse(dst))
  as.numeric(system2(python, c("-c", shQuote(script)), stdout = TRUE))
}

# Each call sets its pair up, as a pair's first call does.
kept <- options(Cartex.cache = FALSE)
setup <- do.call(rbind, lapply(names(epsg_pairs), function(name) {
  src <- epsg_pairs[[name]][1]
  dst <- epsg_pairs[[name]][2]
  cartex <- function() pjtransform3(point[1], point[2], definition(src), definition(dst))
  before <- function() legacy_transform_point(point[1], point[2], definition(src), definition(dst))
  stopifnot(identical(as.vector(cartex()), before()))  # the same answer
  sf_call <- function() sf::sf_project(authority(src), authority(dst), matrix(point, 1))
  data.frame(pair = name,
             Cartex_ms = signif(milliseconds(cartex), 3),
             before_ms = signif(milliseconds(before), 3),
             sf_ms = if (have_sf) signif(milliseconds(sf_call), 3) else NA,
             pyproj_ms = signif(pyproj_ms(authority(src), authority(dst)), 3))
}))
options(kept)
setup$before_over_Cartex <- signif(setup$before_ms / setup$Cartex_ms, 3)
options(width = 200)
print(setup, row.names = FALSE, right = FALSE)
write.csv(setup, result_file("epsg-setup.csv"), row.names = FALSE)

# Loops of calls, as a script makes one per feature or per click; a datum
# change up to 1,000 calls (10,000 take minutes).
loops <- list("+proj= WGS 84 to UTM 32" = 1e4, "4326 to 3857" = 1e4, "4326 to 32632" = 1e4,
              "4326 to 27700" = 1e3)
loop <- do.call(rbind, lapply(names(loops), function(name) {
  src <- definition(epsg_pairs[[name]][1])
  dst <- definition(epsg_pairs[[name]][2])
  counts <- 10^(0:4)
  do.call(rbind, lapply(counts[counts <= loops[[name]]], function(calls) {
    data.frame(pair = name, calls = calls,
               seconds = signif(seconds(for (i in seq_len(calls)) pjtransform3(9, 45, src, dst)), 3))
  }))
}))
print(loop, row.names = FALSE, right = FALSE)
write.csv(loop, result_file("epsg-loop.csv"), row.names = FALSE)
cat(sprintf("wrote %s and %s\n", result_file("epsg-setup.csv"), result_file("epsg-loop.csv")))
