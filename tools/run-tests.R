# Runs the test suite (or the test files whose names match the first argument)
# against the installed package and ends with the line "N passed, N failed"
# (expectations; a test that stops with an error counts as a failure). Exits
# non-zero when anything failed. A second argument names another folder of
# tests (tests/hosts); an empty first one then runs all of its files.
library(testthat)

args <- commandArgs(trailingOnly = TRUE)
filter <- if (length(args) >= 1 && nzchar(args[[1]])) args[[1]]
folder <- if (length(args) >= 2) args[[2]] else "tests/testthat"
# A terminal shows the spinner in place; a log file or a pipe would keep every
# frame of it, so there each file gets its one closing line only.
reporter <- ProgressReporter$new(update_interval = if (isatty(stdout())) 0.1 else Inf)
results <- as.data.frame(test_dir(folder, filter = filter, reporter = reporter,
                                  package = "Cartex", load_package = "installed",
                                  stop_on_failure = FALSE))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0 || passed == 0) 1 else 0)
