# A short tour: well-known places from WGS 84 into projected systems and back,
# and a few definitions checked.
library(Cartex)

wgs84 <- "+proj=longlat +datum=WGS84"
places <- data.frame(
  place = c("Paris", "Zurich", "Rome", "London", "Madrid", "Berlin"),
  lon = c(2.3522, 8.5417, 12.4964, -0.1276, -3.7038, 13.4050),
  lat = c(48.8566, 47.3769, 41.9028, 51.5072, 40.4168, 52.5200)
)
systems <- c(
  "Web Mercator" = "+init=epsg:3857",
  "UTM zone 32N" = "+proj=utm +zone=32 +datum=WGS84",
  "ETRS89 Lambert equal area" = "+init=epsg:3035"
)

for (name in names(systems)) {
  there <- pjtransform3(places$lon, places$lat, wgs84, systems[[name]])
  back <- pjtransform3(there[, 1], there[, 2], systems[[name]], wgs84)
  cat(sprintf("\nWGS 84 to %s (%s) and back\n", name, systems[[name]]))
  print(data.frame(
    place = places$place,
    easting = sprintf("%.2f", there[, 1]),
    northing = sprintf("%.2f", there[, 2]),
    `lon back` = sprintf("%.9f", back[, 1]),
    `lat back` = sprintf("%.9f", back[, 2]),
    check.names = FALSE
  ), row.names = FALSE)
}

definitions <- c(wgs84, "+init=epsg:4326", "+proj=utm +zone=32 +datum=WGS84",
                 "+proj=longlat +ellps=intl +towgs84=-87,-98,-121",
                 "EPSG:4326", "WGS 84", "+proj=utm +zone=99", "+proj=nonesuch")
cat("\nCan PROJ set these up?\n")
print(data.frame(definition = definitions,
                 usable = vapply(definitions, pjcheckcrs, logical(1)),
                 row.names = NULL), right = FALSE)
