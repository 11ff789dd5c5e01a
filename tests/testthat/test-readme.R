# Every R snippet of the README (and of the documents under docs/ that it
# links), run in order in a fresh session that sets its library path itself,
# as a new user pasting them would; the printed results shown there must be
# the ones R prints. Only where the README is at hand (a checkout, not R CMD
# check). Snippets fenced "```r hosts" or "```r slurm" need other machines:
# tests/hosts/test-readme.R runs them on the simulated hosts (`make test-hosts`).

test_that("the README's snippets run pasted in order, and print what it shows", {
  skip_if_not(file.exists(readme), "README.md is not at hand")
  skip_on_cran()
  expect_runs_as_shown(readme_code("```r"), libs_in_session = TRUE)
})
