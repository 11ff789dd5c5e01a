test_that("citation() names the authors as one name and the year, without a warning", {
  expect_no_warning(entry <- citation("Cartex"))
  expect_match(entry$year, "^[0-9]{4}$")
  expect_match(format(entry, style = "text"), paste0("^Cartex Developers \\(", entry$year, "\\)"))
  expect_true(any(grepl("author = {{Cartex Developers}}", toBibtex(entry), fixed = TRUE)))
})
