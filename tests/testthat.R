library(testthat)
library(Cartex)

test_check("Cartex")
