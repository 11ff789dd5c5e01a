# Runs the test suite (or the test files whose names match the one argument)
# against the installed package and ends with the line "N passed, N failed"
# (expectations; a test that stops with an error counts as a failure). Exits
# non-zero when anything failed.
library(testthat)

filter <- commandArgs(trailingOnly = TRUE)[1]
results <- as.data.frame(test_dir("tests/testthat", filter = if (!is.na(filter)) filter,
                                  package = "Cartex", load_package = "installed",
                                  stop_on_failure = FALSE))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0 || passed == 0) 1 else 0)
