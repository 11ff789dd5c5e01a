# Every R snippet of the README (and of the guides under vignettes/ that it
# links), run in order in a fresh session that sets its library path itself,
# as a new user pasting them would; the printed results shown there must be
# the ones R prints. Only where the README is at hand (a checkout, not R CMD
# check). Snippets that need other machines (README fences "```r hosts" and
# "```r slurm", guide chunks with needs = "hosts" or "slurm"):
# tests/hosts/test-readme.R runs them on the simulated hosts (`make test-hosts`).

test_that("the README's snippets run pasted in order, and print what it shows", {
  skip_if_not(file.exists(readme), "README.md is not at hand")
  skip_on_cran()
  code <- readme_code("```r")
  # The guides draw plots, which a session without a screen writes to
  # Rplots.pdf where it runs.
  withr::local_dir(withr::local_tempdir())
  expect_runs_as_shown(code, libs_in_session = TRUE)
})
