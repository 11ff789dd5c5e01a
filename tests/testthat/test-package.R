test_that("citation() names the authors as one name and the year, without a warning", {
  expect_no_warning(entry <- citation("Cartex"))
  expect_match(entry$year, "^[0-9]{4}$")
  expect_match(format(entry, style = "text"), paste0("^Cartex Developers \\(", entry$year, "\\)"))
  expect_true(any(grepl("author = {{Cartex Developers}}", toBibtex(entry), fixed = TRUE)))
})

test_that("DESCRIPTION, NEWS and citation() give one version", {
  version <- as.character(packageVersion("Cartex"))
  news <- system.file("NEWS.md", package = "Cartex")
  skip_if(news == "", "NEWS.md is not installed")
  headings <- grep("^# ", readLines(news), value = TRUE)
  expect_identical(headings[[1]], paste("# Cartex", version))
  expect_match(citation("Cartex")$note, paste("version", version), fixed = TRUE)
})
