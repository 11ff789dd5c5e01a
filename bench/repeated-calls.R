# What a call costs when a session makes it again and again: for the pairs of
# bench/common.R, loops of 1, 10, 100, 1,000 and 10,000 calls of one point
# and of 1,000 points, with Cartex, Cartex with its cache of set-ups off
# (options(Cartex.cache = FALSE)), sf's sf_project, terra's project, and
# pyproj with a new Transformer each call and with one Transformer reused
# (sf, terra and pyproj where installed, given "EPSG:N"). Each engine, pair
# and size of call runs in a fresh process (bench/repeated-calls-worker.R and
# .py), so that its loop of one call is the first call of a session; two more
# fresh processes make a first call each, for the first call's median. Then
# 2e6-point calls against the library baseline (bench/baseline.cpp), and the
# ratios the cache is judged by. Writes repeated-calls-first.csv, -loops.csv,
# -ratios.csv, -large.csv and repeated-calls.png (bench/results/ with
# RECORD=yes, see bench/common.R). Run it with `make bench` or `make
# bench-repeated`, from the top folder.
source("bench/baseline.R")

loop_calls <- 10^(0:4)
point_counts <- c(1, 1000)
first_call_runs <- 7
# A loop stops once it has taken this many seconds (a datum change's 10,000
# one-point calls would take minutes); the tables say which loops stopped.
loop_budget <- 1

rscript <- file.path(R.home("bin"), "Rscript")
python <- python_with_pyproj()
# An engine: the command that runs its worker, the worker's first arguments,
# and how it writes a system (definition or authority, see bench/common.R).
r_engine <- function(name, system) {
  list(command = rscript, worker = c("--vanilla", "bench/repeated-calls-worker.R", name),
       system = system)
}
py_engine <- function(mode) {
  list(command = python, worker = c("bench/repeated-calls-worker.py", mode), system = authority)
}
engines <- list(
  "Cartex" = r_engine("Cartex", definition),
  # The same R call doing no work (bench/entry-point.cpp), once: what no R
  # function of this shape can cost less than, whatever the pair.
  "R entry point alone" = c(r_engine("R entry point alone", definition),
                            list(pairs = names(epsg_pairs)[1])),
  "Cartex, no cache" = r_engine("Cartex, no cache", definition),
  "sf" = r_engine("sf", authority),
  "terra" = r_engine("terra", authority),
  "pyproj, new Transformer" = py_engine("new"),
  "pyproj, reused Transformer" = py_engine("reused")
)
installed <- c(sf = requireNamespace("sf", quietly = TRUE),
               terra = requireNamespace("terra", quietly = TRUE),
               "pyproj, new Transformer" = !is.na(python),
               "pyproj, reused Transformer" = !is.na(python))
for (name in names(installed)[!installed]) {
  cat(sprintf("skipping %s: not installed (make bench installs it where apt has it)\n", name))
  engines[[name]] <- NULL
}

# The loops of one engine for one pair in a fresh process, as a data frame:
# calls asked, calls run, seconds, median milliseconds per call.
run_worker <- function(engine, pair, points, calls) {
  e <- engines[[engine]]
  systems <- vapply(epsg_pairs[[pair]], e$system, "")
  args <- c(e$worker, systems, format(c(points, loop_budget, calls), scientific = FALSE, trim = TRUE))
  errors <- tempfile()
  on.exit(unlink(errors))
  out <- suppressWarnings(system2(e$command, shQuote(args), stdout = TRUE, stderr = errors))
  status <- attr(out, "status")
  if (!is.null(status)) stop(sprintf("%s, %s: the worker failed (%d):\n%s", engine, pair, status,
                                     paste(readLines(errors), collapse = "\n")))
  read.csv(text = out, header = FALSE, col.names = c("calls", "calls_run", "seconds", "median_call_ms"))
}

loops <- list()
first <- list()
for (pair in names(epsg_pairs)) {
  for (engine in names(engines)) {
    if (!is.null(engines[[engine]]$pairs) && !pair %in% engines[[engine]]$pairs) next
    for (size in point_counts) {
      loop <- run_worker(engine, pair, size, loop_calls)
      loops[[length(loops) + 1]] <- data.frame(pair = pair, engine = engine,
                                               points_per_call = size, loop)
    }
    one_point <- loops[[length(loops) - 1]]
    more_first_calls <- vapply(seq_len(first_call_runs - 1),
                               function(i) run_worker(engine, pair, 1, 1)$median_call_ms, 0)
    first_calls <- c(one_point$median_call_ms[1], more_first_calls)
    first[[length(first) + 1]] <- data.frame(
      pair = pair, engine = engine,
      first_call_ms = signif(median(first_calls), 3),
      repeated_call_ms = signif(one_point$median_call_ms[nrow(one_point)], 3),
      repeated_calls_run = one_point$calls_run[nrow(one_point)]
    )
    cat(sprintf("%-24s %-27s first %9.3f ms, repeated %9.4f ms\n", pair, engine,
                median(first_calls), one_point$median_call_ms[nrow(one_point)]))
  }
}
loops <- do.call(rbind, loops)
first <- do.call(rbind, first)
loops$capped <- ifelse(loops$calls_run < loops$calls, "yes", "")
# A stopped loop's total for all its calls, from the calls it made.
loops$seconds_for_all_calls <- signif(loops$seconds / loops$calls_run * loops$calls, 3)
loops$seconds <- signif(loops$seconds, 3)
loops$median_call_ms <- signif(loops$median_call_ms, 3)

options(width = 220)
cat("\nFirst call of a session (median of", first_call_runs,
    "fresh processes, the package loaded) and a",
    "repeated call (median per call of the longest loop, after the first call), one point:\n")
print(first, row.names = FALSE, right = FALSE)
write.csv(first, result_file("repeated-calls-first.csv"), row.names = FALSE)

cat(sprintf(paste("\nLoops, one after another in a fresh process per engine, pair and points per",
                  "call (the loop of 1 is the session's first call): median ms per call, of",
                  "blocks of 10 calls, by",
                  "calls in the loop. A loop stops after %.0f s (* below, capped in the CSV), and its",
                  "seconds_for_all_calls are then seconds / calls_run x calls.\n"), loop_budget))
wide <- reshape(transform(loops[c("pair", "engine", "points_per_call", "calls")],
                          ms = paste0(loops$median_call_ms, ifelse(loops$capped == "yes", "*", ""))),
                idvar = c("pair", "engine", "points_per_call"), timevar = "calls", direction = "wide")
names(wide) <- sub("^ms[.]", "calls_", names(wide))
print(wide, row.names = FALSE, right = FALSE)
write.csv(loops, result_file("repeated-calls-loops.csv"), row.names = FALSE)

# The ratios of a Cartex call of each pair to today's one-point +proj= call
# (Cartex with no cache, the +proj= pair), first call to first call and
# repeated call to repeated call; of a first call to the same pair's first
# call with no cache; and of a repeated call, and of the R entry point alone,
# to one through pyproj's reused Transformer.
cartex <- first[first$engine == "Cartex", ]
today <- first[first$engine == "Cartex, no cache" & first$pair == names(epsg_pairs)[1], ]
reused <- first[first$engine == "pyproj, reused Transformer", ]
alone <- first[first$engine == "R entry point alone", ]
no_cache <- first[first$engine == "Cartex, no cache", ]
no_cache <- no_cache[match(cartex$pair, no_cache$pair), ]
ratios <- data.frame(
  pair = cartex$pair,
  Cartex_first_ms = cartex$first_call_ms,
  today_proj_first_ms = today$first_call_ms,
  first_over_today_proj = signif(cartex$first_call_ms / today$first_call_ms, 3),
  first_over_no_cache_first = signif(cartex$first_call_ms / no_cache$first_call_ms, 3),
  Cartex_repeated_ms = cartex$repeated_call_ms,
  today_proj_repeated_ms = today$repeated_call_ms,
  repeated_over_today_proj = signif(cartex$repeated_call_ms / today$repeated_call_ms, 3),
  pyproj_reused_ms = if (nrow(reused)) reused$repeated_call_ms[match(cartex$pair, reused$pair)] else NA,
  R_entry_point_alone_ms = alone$repeated_call_ms
)
ratios$repeated_over_pyproj_reused <- signif(ratios$Cartex_repeated_ms / ratios$pyproj_reused_ms, 3)
ratios$entry_point_alone_over_pyproj_reused <-
  signif(ratios$R_entry_point_alone_ms / ratios$pyproj_reused_ms, 3)
cat("\nRatios, one-point calls (today's +proj= call: Cartex, no cache, the +proj= pair):\n")
print(ratios, row.names = FALSE, right = FALSE)
write.csv(ratios, result_file("repeated-calls-ratios.csv"), row.names = FALSE)

british <- loops[loops$pair == "4326 to 27700" & loops$points_per_call == 1 & loops$calls == 1e4 &
                   loops$engine %in% c("Cartex", "Cartex, no cache"), ]
cat("\n10,000 one-point calls from +init=epsg:4326 to +init=epsg:27700 (after the first call):\n")
cat(sprintf("  %-17s %8.3g s%s\n", british$engine, british$seconds_for_all_calls,
            ifelse(british$capped == "yes",
                   sprintf(" (from %d calls: the loop was capped)", british$calls_run), "")),
    sep = "")

# 2e6 points a call: a cache of set-ups must cost the points nothing.
set.seed(1)
n <- 2e6
x <- runif(n, 5, 13)
y <- runif(n, 40, 55)
without_cache <- function(f) function() {
  old <- options(Cartex.cache = FALSE)
  on.exit(options(old))
  f()
}
large <- do.call(rbind, lapply(c("+proj= WGS 84 to UTM 32", "4326 to 27700"), function(pair) {
  src <- definition(epsg_pairs[[pair]][1])
  dst <- definition(epsg_pairs[[pair]][2])
  cartex_call <- function() pjtransform3(x, y, src, dst)
  calls <- list(Cartex = cartex_call, no_cache = without_cache(cartex_call))
  # The baseline takes +proj= definitions only: PROJ's default context reads
  # no +init= file.
  if (startsWith(src, "+proj=")) calls$baseline <- function() baseline_transform(x, y, src, dst)
  ns <- race(calls, rounds = 7) / n * 1e9
  baseline <- if (is.null(calls$baseline)) NA else ns[["baseline"]]
  data.frame(pair = pair, Cartex_ns_per_point = signif(ns[["Cartex"]], 3),
             no_cache_ns_per_point = signif(ns[["no_cache"]], 3),
             baseline_ns_per_point = signif(baseline, 3),
             Cartex_over_no_cache = sprintf("%.3f", ns[["Cartex"]] / ns[["no_cache"]]),
             Cartex_over_baseline = sprintf("%.3f", ns[["Cartex"]] / baseline))
}))
cat("\n2e6 points a call (medians of 7 interleaved rounds):\n")
print(large, row.names = FALSE, right = FALSE)
write.csv(large, result_file("repeated-calls-large.csv"), row.names = FALSE)

# The plot, drawn from the loops' CSV: median milliseconds per call against
# the calls in a loop, a panel per pair and size of call; an open point is a
# capped loop.
drawn <- read.csv(result_file("repeated-calls-loops.csv"), stringsAsFactors = FALSE)
drawn$capped[is.na(drawn$capped)] <- ""
colours <- c("Cartex" = "#d7301f", "Cartex, no cache" = "#fc8d59", "R entry point alone" = "#969696",
             "sf" = "#2b8cbe",
             "terra" = "#31a354",
             "pyproj, new Transformer" = "#6a51a3", "pyproj, reused Transformer" = "#252525")
shown <- names(colours)[names(colours) %in% drawn$engine]
png(result_file("repeated-calls.png"), width = 1800, height = 800, res = 84, type = "cairo", antialias = "none")
layout(rbind(matrix(seq_len(2 * length(epsg_pairs)), 2, byrow = TRUE), 2 * length(epsg_pairs) + 1),
       heights = c(1, 1, 0.18))
par(mar = c(4.5, 5.5, 3, 1))
decades <- 10^(-4:3)
for (size in point_counts) {
  for (pair in names(epsg_pairs)) {
    part <- drawn[drawn$pair == pair & drawn$points_per_call == size, ]
    plot(part$calls, part$median_call_ms, type = "n", log = "xy", xaxt = "n", yaxt = "n",
         xlab = "calls in the loop", ylab = "", cex.main = 1,
         main = paste0(pair, ", ", if (size == 1) "1 point a call" else "1,000 points a call"))
    title(ylab = "ms per call (median)", line = 4)
    axis(1, at = loop_calls,
         labels = format(loop_calls, big.mark = ",", scientific = FALSE, trim = TRUE))
    axis(2, at = decades, las = 1,
         labels = format(decades, scientific = FALSE, drop0trailing = TRUE, trim = TRUE))
    for (engine in shown) {
      line <- part[part$engine == engine, ]
      lines(line$calls, line$median_call_ms, col = colours[[engine]],
            lwd = if (grepl("^Cartex", engine)) 2.5 else 1.5)
      points(line$calls, line$median_call_ms, col = colours[[engine]],
             pch = ifelse(line$capped == "yes", 1, 19))
    }
  }
}
par(mar = c(0, 0, 0, 0))
plot.new()
legend("center", legend = c(shown, "capped loop"), col = c(colours[shown], "black"),
       lwd = c(rep(2, length(shown)), NA),
       pch = c(rep(19, length(shown)), 1), horiz = TRUE, bty = "n")
invisible(dev.off())

cat(sprintf("\nran in %.0f s; wrote %s\n", proc.time()[["elapsed"]],
            paste(vapply(c("repeated-calls-first.csv", "repeated-calls-loops.csv",
                           "repeated-calls-ratios.csv", "repeated-calls-large.csv",
                           "repeated-calls.png"), result_file, ""), collapse = ", ")))
