# The README's R snippets and those of the guides under vignettes/ that it
# links, for test-readme.R here and tests/hosts/test-readme.R. Paths are from a
# folder of tests, two below the top of the checkout.
readme <- file.path("..", "..", "README.md")

# The README, then each guide under vignettes/ in the order the README first
# links it (a later guide may use what an earlier one made).
snippet_documents <- function() {
  lines <- readLines(readme)
  links <- unlist(regmatches(lines, gregexpr("\\]\\(vignettes/[^)#]+\\.Rmd", lines)))
  c(readme, file.path("..", "..", unique(sub("^\\]\\(", "", links))))
}

# The kind of snippet an opening fence starts: the README's fences as they
# are ("```r", "```r hosts", "```r slurm"); a guide's R chunk is "```r", or
# "```r hosts" and "```r slurm" when it says needs = "hosts" or "slurm". A
# chunk with include = FALSE is set-up the reader never sees (NA), as is any
# other fence.
fence_kind <- function(line) {
  if (grepl("^```r( [a-z]+)?$", line)) return(line)
  if (!grepl("^```\\{r[ ,}]", line) || grepl("include *= *FALSE", line)) return(NA_character_)
  needs <- regmatches(line, regexec("needs *= *\"([a-z]+)\"", line))[[1]]
  if (length(needs) == 2) paste("```r", needs[2]) else "```r"
}

# The lines of the snippets whose fences are among `fences`, in order.
readme_code <- function(fences) {
  unlist(lapply(snippet_documents(), function(document) {
    lines <- readLines(document)
    marks <- grep("^```", lines)
    kinds <- vapply(lines[marks], fence_kind, "", USE.NAMES = FALSE)
    opens <- marks[kinds %in% fences]
    unlist(lapply(opens, function(open) {
      close <- marks[marks > open][1]
      lines[seq(open + 1, close - 1)]
    }))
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
