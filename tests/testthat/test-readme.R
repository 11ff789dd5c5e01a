# Every R snippet of the README, run in order in a fresh session that sets its
# library path itself, as a new user pasting them would; the printed results
# shown there must be the ones R prints. Only where the README is at hand (a checkout, not R CMD check).

readme <- file.path("..", "..", "README.md")

test_that("the README's snippets run pasted in order, and print what it shows", {
  skip_if_not(file.exists(readme), "README.md is not at hand")
  skip_on_cran()
  lines <- readLines(readme)
  fences <- grep("^```", lines)
  opens <- fences[lines[fences] == "```r"]
  code <- unlist(lapply(opens, function(open) {
    close <- fences[fences > open][1]
    lines[seq(open + 1, close - 1)]
  }))
  # Lines "#> ..." show what R prints for the line before them.
  shown <- sub("^#> ?", "", grep("^#>", code, value = TRUE))
  child <- run_child_r(code[!grepl("^#>", code)], timeout = 300, libs_in_session = TRUE)
  expect_identical(child$status, 0L)
  expect_identical(child$stderr[!grepl("^(Loading|Attaching)", child$stderr)], character(0))
  for (line in shown) expect_true(line %in% child$stdout, label = line)
})
