# Unloading the namespace unloads the shared library too, which releases the
# library context it keeps.
.onUnload <- function(libpath) {
  library.dynam.unload("Cartex", libpath)
}
