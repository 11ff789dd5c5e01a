# Runs the test suite against the installed package and ends with the line
# "N passed, N failed" (expectations; a test that stops with an error counts as
# a failure). Exits non-zero when anything failed.
library(testthat)

results <- as.data.frame(test_dir("tests/testthat", package = "Cartex",
                                  load_package = "installed", stop_on_failure = FALSE))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0 || passed == 0) 1 else 0)
