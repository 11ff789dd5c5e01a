# Every R snippet of the README, run in order in a fresh session that sets its
# library path itself, as a new user pasting them would; the printed results
# shown there must be the ones R prints. Only where the README is at hand (a checkout, not R CMD check).
# Snippets fenced "```r hosts" or "```r slurm" need other machines: they run
# only on the head of the simulated hosts (`make test-hosts`), there after the
# others, in order.

readme <- file.path("..", "..", "README.md")

# The lines of the snippets whose fences are among `fences`, in order.
readme_code <- function(fences) {
  lines <- readLines(readme)
  marks <- grep("^```", lines)
  opens <- marks[lines[marks] %in% fences]
  unlist(lapply(opens, function(open) {
    close <- marks[marks > open][1]
    lines[seq(open + 1, close - 1)]
  }))
}

# Runs the code and checks that it ends well, writes no message but loading
# ones, and prints every "#> ..." line shown for the line before it.
expect_runs_as_shown <- function(code, libs_in_session) {
  shown <- sub("^#> ?", "", grep("^#>", code, value = TRUE))
  child <- run_child_r(code[!grepl("^#>", code)], timeout = 300, libs_in_session = libs_in_session)
  expect_identical(child$status, 0L)
  expect_identical(child$stderr[!grepl("^(Loading|Attaching)", child$stderr)], character(0))
  for (line in shown) expect_true(line %in% child$stdout, label = line)
}

test_that("the README's snippets run pasted in order, and print what it shows", {
  skip_if_not(file.exists(readme), "README.md is not at hand")
  skip_on_cran()
  expect_runs_as_shown(readme_code("```r"), libs_in_session = TRUE)
})

test_that("the README's across-machines snippets run as written on the simulated hosts", {
  skip_if_not(file.exists(readme), "README.md is not at hand")
  skip_on_cran()
  skip_if(!nzchar(Sys.getenv("CX_HOSTS")), "the simulated hosts are not up (make test-hosts brings them up)")
  fences <- c("```r", "```r hosts", if (nzchar(Sys.getenv("SLURM_CONF"))) "```r slurm")
  code <- readme_code(fences)
  # Slurm writes its jobs' output files where they were submitted.
  withr::local_dir(withr::local_tempdir())
  # The Slurm workers find the packages through R_LIBS, which sbatch passes on.
  expect_runs_as_shown(code, libs_in_session = FALSE)
})
