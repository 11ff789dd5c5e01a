pjtransform3 <- function(x, y, src, dst) {
  .Call(Cartex_pjtransform3, x, y, src, dst)
}
