# The across-machines tests use the suite's own helpers (run_child_r and the
# systems the tests share).
for (helper in list.files(file.path("..", "testthat"), "^helper.*\\.R$", full.names = TRUE)) {
  source(helper, local = TRUE)
}
