# Every EPSG geographic 2D and projected code of the linked PROJ's database,
# transformed through the installed Cartex at a few points inside its area of
# use: to and from +init=epsg:4326, and to and from the geographic system it
# is on. Writes the answers (one row a point, the doubles' bits as hex) to the
# file named by the first argument, so that two builds' answers can be
# compared bit for bit:
#   Rscript tools/epsg-answers.R OUT.csv [CODES.csv]
# CODES.csv (code, kind, base, west, south, east, north) lists the codes; by
# default it is read from the database (PROJ 7 and later's layout) with the
# sqlite3 program; a code the linked release does not have answers the
# fallback, as NA.
library(Cartex)
args <- commandArgs(trailingOnly = TRUE)
out <- args[1]
codes <- if (length(args) >= 2) read.csv(args[2]) else {
  db <- file.path(Sys.getenv("PROJ_DATA", "/usr/share/proj"), "proj.db")
  query <- "
    SELECT c.code, 'geographic' AS kind, c.code AS base, e.west_lon AS west,
           e.south_lat AS south, e.east_lon AS east, e.north_lat AS north
    FROM geodetic_crs c JOIN usage u ON u.object_table_name = 'geodetic_crs'
      AND u.object_auth_name = c.auth_name AND u.object_code = c.code
    JOIN extent e ON e.auth_name = u.extent_auth_name AND e.code = u.extent_code
    WHERE c.auth_name = 'EPSG' AND c.type = 'geographic 2D'
    UNION ALL
    SELECT p.code, 'projected', p.geodetic_crs_code, e.west_lon, e.south_lat,
           e.east_lon, e.north_lat
    FROM projected_crs p JOIN usage u ON u.object_table_name = 'projected_crs'
      AND u.object_auth_name = p.auth_name AND u.object_code = p.code
    JOIN extent e ON e.auth_name = u.extent_auth_name AND e.code = u.extent_code
    WHERE p.auth_name = 'EPSG' AND p.geodetic_crs_auth_name = 'EPSG'"
  rows <- system2("sqlite3", c("-csv", "-header", shQuote(db), shQuote(query)), stdout = TRUE)
  read.csv(text = rows)
}
codes <- codes[!duplicated(codes$code) & complete.cases(codes), ]
hex <- function(v) vapply(v, function(d) paste(rev(as.character(writeBin(d, raw()))), collapse = ""), "")
fractions <- rbind(c(0.5, 0.5), c(0.2, 0.3), c(0.8, 0.7))
rows <- list()
for (i in seq_len(nrow(codes))) {
  code <- codes[i, ]
  east <- if (code$east < code$west) code$east + 360 else code$east
  lon <- code$west + fractions[, 1] * (east - code$west)
  lon <- ifelse(lon > 180, lon - 360, lon)
  lat <- code$south + fractions[, 2] * (code$north - code$south)
  here <- paste0("+init=epsg:", code$code)
  pairs <- list(c("+init=epsg:4326", here), c(here, "+init=epsg:4326"))
  if (code$kind == "projected") {
    base <- paste0("+init=epsg:", code$base)
    pairs <- c(pairs, list(c(base, here), c(here, base)))
  }
  for (pair in pairs) {
    # A projected source gets the places in its own units, as today's path
    # puts them.
    geographic_source <- pair[1] != here || code$kind == "geographic"
    input <- if (geographic_source) cbind(lon, lat) else pjtransform3(lon, lat, "+init=epsg:4326", here)
    if (ncol(input) != 2) next
    result <- pjtransform3(input[, 1], input[, 2], pair[1], pair[2])
    if (ncol(result) != 2) result <- matrix(NA_real_, length(lon), 2)
    rows[[length(rows) + 1]] <- data.frame(code = code$code, src = pair[1], dst = pair[2],
                                           point = seq_along(lon), x = hex(result[, 1]),
                                           y = hex(result[, 2]))
  }
}
write.csv(do.call(rbind, rows), out, row.names = FALSE)
