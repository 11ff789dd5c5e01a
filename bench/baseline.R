# The library baseline, compiled from bench/baseline.cpp against the PROJ
# that pkg-config names: baseline_transform(x, y, src, dst), the cheapest
# stateless use of the library, for the benchmarks that race against it.
library(Cartex)
source("bench/common.R")

Sys.setenv(PKG_CPPFLAGS = system("pkg-config --cflags proj", intern = TRUE),
           PKG_LIBS = system("pkg-config --libs proj", intern = TRUE))
Rcpp::sourceCpp("bench/baseline.cpp")

wgs84 <- "+proj=longlat +datum=WGS84"
