# The README's R snippets and those of the documents under docs/ that it links,
# for test-readme.R here and tests/hosts/test-readme.R. Paths are from a
# folder of tests, two below the top of the checkout.
readme <- file.path("..", "..", "README.md")

# The README, then each document under docs/ in the order the README first
# links it (a later document may use what an earlier one made).
snippet_documents <- function() {
  lines <- readLines(readme)
  links <- unlist(regmatches(lines, gregexpr("\\]\\(docs/[^)#]+\\.md", lines)))
  c(readme, file.path("..", "..", unique(sub("^\\]\\(", "", links))))
}

# The lines of the snippets whose fences are among `fences`, in order.
readme_code <- function(fences) {
  unlist(lapply(snippet_documents(), function(document) {
    lines <- readLines(document)
    marks <- grep("^```", lines)
    opens <- marks[lines[marks] %in% fences]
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
