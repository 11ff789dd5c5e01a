pjcheckcrs <- function(crs) {
  .Call(Cartex_pjcheckcrs, crs)
}
