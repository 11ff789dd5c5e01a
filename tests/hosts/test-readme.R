# The across-machines snippets of the README and of the guides it links
# (README fences "```r hosts" and "```r slurm", guide chunks with
# needs = "hosts" or "slurm"), after their other snippets, in order, on the
# head of the simulated hosts.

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
