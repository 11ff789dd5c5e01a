// The bytes the C heap has in use now (glibc's mallinfo2), for
// bench/cache-memory.R.
#include <Rcpp.h>
#include <malloc.h>

// [[Rcpp::export]]
double heap_in_use() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}
