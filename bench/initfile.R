# What the library's reader of +init= files takes at the bounds past which
# Cartex refuses a section (src/pj_initfile.cpp): for each shape, the file
# just within a bound, read by the library itself (proj_create with the legacy
# rules, compiled against the PROJ that pkg-config names), and the file at the
# bound, which Cartex refuses, timed in the library and in Cartex's refusal.
# Minimum and median of 3 reads, each of a file of its own (the library keeps
# what it has read); last, a file just within every bound at once, which
# Cartex reads too. Writes initfile.csv (bench/results/ with RECORD=yes, see
# bench/common.R), beside the rows of other releases. Run it from the top
# folder; against another release, with the environment tools/compat.sh sets
# for its tests (PKG_CONFIG_PATH, LD_LIBRARY_PATH, PROJ_DATA, R_LIBS).
library(Cartex)
source("bench/common.R")

libdir <- system("pkg-config --variable=libdir proj", intern = TRUE)
Sys.setenv(PKG_CPPFLAGS = system("pkg-config --cflags proj", intern = TRUE),
           PKG_LIBS = paste(system("pkg-config --libs proj", intern = TRUE), paste0("-Wl,-rpath,", libdir)))
Rcpp::sourceCpp(code = '
#include <Rcpp.h>
#include <proj.h>
// [[Rcpp::export]]
bool library_reads(std::string definition) {
  PJ_CONTEXT* ctx = proj_context_create();
  proj_log_level(ctx, PJ_LOG_NONE);
  proj_context_use_proj4_init_rules(ctx, 1);
  PJ* crs = proj_create(ctx, definition.c_str());
  const bool read = crs != nullptr && proj_is_crs(crs);
  proj_destroy(crs);
  proj_context_destroy(ctx);
  return read;
}')

version <- system("pkg-config --modversion proj", intern = TRUE)
current <- numeric_version(version) >= "7.0"
# The bounds, as src/pj_initfile.cpp sets them for this release: the first
# of a name for PROJ 7 and later, the second for PROJ 6.
bounds <- function(name) {
  lines <- grep(paste0(name, " = "), readLines("src/pj_initfile.cpp"), value = TRUE, fixed = TRUE)
  values <- vapply(regmatches(lines, regexec("= ([0-9]+)(LL)?( << ([0-9]+))?;", lines)), function(m) {
    as.numeric(m[2]) * if (nzchar(m[5])) 2^as.numeric(m[5]) else 1
  }, 0)
  if (length(values) == 1 || current) values[1] else values[2]
}
lines_before <- bounds("kMaxLinesBefore")
bytes_before <- bounds("kMaxBytesBefore")
section_scan <- bounds("kMaxSectionScan")
section_tokens <- bounds("kMaxSectionTokens")

utm31 <- "+proj=utm +zone=31 +ellps=WGS84"
section <- charToRaw(paste("<s>", utm31, "<>\n"))
newline <- as.raw(10L)
comment_line <- function(length) charToRaw(paste0("#", strrep("x", length - 2), "\n"))

# The bytes the library goes over looking for the section's end, adding lines
# of these lengths (without their ends) after a first line of first bytes.
scan_cost <- function(first, lengths) sum(first + cumsum(c(0, head(lengths, -1) + 1)))

# The least n in (lower, upper] for which cost(n) reaches bound.
first_reaching <- function(cost, bound, lower, upper) {
  while (upper - lower > 1) {
    middle <- (lower + upper) %/% 2
    if (cost(middle) >= bound) upper <- middle else lower <- middle
  }
  upper
}

# Writers of a file of each shape at size n, and the n of the bound.
shapes <- list(
  "lines before" = list(
    bound = lines_before,
    write = function(con, n) { writeBin(rep(newline, n), con); writeBin(section, con) }),
  "bytes before" = list(
    bound = ceiling(bytes_before / 998),
    write = function(con, n) {
      line <- comment_line(998)
      for (i in seq_len(n %/% 1000)) writeBin(rep(line, 1000), con)
      writeBin(rep(line, n %% 1000), con)
      writeBin(section, con)
    }),
  "tokens" = list(
    bound = section_tokens,
    write = function(con, n) {
      writeLines(c("<s>", utm31, sprintf("+k%06d=1", seq_len(n - 3)), "<>"), con, sep = "\n")
    }),
  "blank lines in the section" = list(
    # n blank lines after a first line of 32 bytes, then the end.
    bound = first_reaching(function(n) scan_cost(32, c(rep(0, n), 2)), section_scan, 1e5, 1e6),
    write = function(con, n) {
      writeBin(charToRaw(paste0("<s>\n", utm31, "\n")), con)
      writeBin(rep(newline, n), con)
      writeBin(charToRaw("<>\n"), con)
    }),
  "lines of 990 bytes in one value" = list(
    # A value of lines ending in ",", which the library joins into one token.
    bound = first_reaching(function(n) scan_cost(40, c(rep(990, n), 1, 2)), section_scan, 1e3, 1e5),
    write = function(con, n) {
      writeBin(charToRaw(paste0("<s> ", utm31, " +title=\n")), con)
      writeBin(rep(value_line, n), con)
      writeBin(charToRaw("a\n<>\n"), con)
    })
)
value_line <- charToRaw(paste0(strrep("a", 989), ",\n"))

# A file just within every bound at once: the most the library reads for
# Cartex. Lines before the section as many and as long as the bounds allow,
# then 19,999 tokens, the last one a value of as many lines of 990 bytes as
# the bound on the section's scan allows.
token_lengths <- c(31, rep(10, section_tokens - 5), 7)
value_lines <- first_reaching(function(n) scan_cost(0, c(token_lengths, rep(990, n), 1, 2)), section_scan,
                              1, 1e5) - 1
all_within <- function(con) {
  count <- lines_before - 1
  line <- comment_line(floor((bytes_before - 1) / count))
  for (i in seq_len(count %/% 1e5)) writeBin(rep(line, 1e5), con)
  writeBin(rep(line, count %% 1e5), con)
  writeLines(c("<s>", utm31, sprintf("+k%06d=1", seq_len(section_tokens - 5)), "+title="), con, sep = "\n")
  writeBin(rep(value_line, value_lines), con)
  writeBin(charToRaw("a\n<>\n"), con)
}

folder <- tempfile("initfile")
dir.create(folder)
count <- 0
# Seconds f takes to read a fresh file of the shape at size n, 3 times; each
# answer must be the expected one.
timed <- function(shape, n, f, expected, reps = 3) {
  vapply(seq_len(reps), function(i) {
    count <<- count + 1
    path <- file.path(folder, sprintf("shape%03d", count))
    on.exit(unlink(path))
    con <- file(path, "wb")
    shape$write(con, n)
    close(con)
    definition <- paste0("+init=", path, ":s")
    read <- NA
    time <- seconds(read <- f(definition))
    if (!identical(read, expected)) stop(sprintf("%s at %d: read is %s", path, n, read))
    time
  }, numeric(1))
}
library_read <- function(definition) library_reads(paste(definition, "+type=crs"))

rows <- list()
for (name in names(shapes)) {
  shape <- shapes[[name]]
  within <- timed(shape, shape$bound - 1, library_read, TRUE)
  invisible(timed(shape, shape$bound - 1, pjcheckcrs, TRUE, reps = 1))  # which Cartex reads
  at <- timed(shape, shape$bound, library_read, TRUE)
  refusal <- timed(shape, shape$bound, pjcheckcrs, FALSE)
  rows[[name]] <- data.frame(
    proj = version, shape = name, bound = shape$bound,
    within_min_s = round(min(within), 2), within_median_s = round(median(within), 2),
    at_min_s = round(min(at), 2), at_median_s = round(median(at), 2),
    cartex_refusal_s = round(median(refusal), 3)
  )
}
every_bound <- list(write = function(con, n) all_within(con))
every <- timed(every_bound, 0, library_read, TRUE)
invisible(timed(every_bound, 0, pjcheckcrs, TRUE, reps = 1))  # which Cartex reads
rows[["every bound"]] <- data.frame(
  proj = version, shape = "every bound at once", bound = NA,
  within_min_s = round(min(every), 2), within_median_s = round(median(every), 2),
  at_min_s = NA, at_median_s = NA, cartex_refusal_s = NA
)
unlink(folder, recursive = TRUE)
results <- do.call(rbind, rows)
options(width = 200)
print(results, row.names = FALSE, right = FALSE)
# One file for every release: this release's rows replace those it had.
out <- result_file("initfile.csv")
if (file.exists(out)) {
  earlier <- read.csv(out, colClasses = c(proj = "character"))
  results <- rbind(earlier[earlier$proj != version, ], results)
}
write.csv(results, out, row.names = FALSE)
cat(sprintf("wrote %s\n", out))
