pjexplain <- function(src, dst = NULL, x = NULL, y = NULL) {
  if (is.null(x)) x <- numeric()
  if (is.null(y)) y <- x
  answer <- .Call(Cartex_pjexplain, src, dst, x, y)
  if (!is.null(answer$points)) {
    answer$points <- data.frame(x = as.numeric(x), y = as.numeric(y)[seq_along(x)],
                                answer$points, stringsAsFactors = FALSE)
  }
  if (!is.null(answer$operation)) {
    grids <- as.data.frame(answer$operation$grids, stringsAsFactors = FALSE)
    answer$operation$grids <- grids
    # A point the library failed, with a grid of the operation missing.
    missing <- grids$name[!grids$found]
    failed <- !is.null(answer$points) & answer$points$result == "Inf" &
      is.finite(answer$points$x) & is.finite(answer$points$y)
    if (length(missing) > 0 && any(failed)) {
      answer$points$reason[failed] <- paste0(answer$points$reason[failed],
                                             " (a grid the operation needs is missing: ",
                                             paste(missing, collapse = ", "), ")")
    }
  }
  if (is.null(dst)) {
    answer$answer <- if (answer$src$set_up) "TRUE" else "FALSE"
  } else if (!answer$src$set_up || !answer$dst$set_up) {
    answer$answer <- "the 1 x 1 matrix holding 0"
  } else {
    answer$answer <- "a matrix of points"
  }
  structure(answer, class = "pjexplain")
}

print.pjexplain <- function(x, ...) {
  show_definition <- function(role, d) {
    if (is.null(d)) {
      cat(role, ": not looked at\n", sep = "")
    } else if (d$set_up) {
      cat(role, ": ", d$definition, "\n  set up\n", sep = "")
    } else {
      cat(role, ": ", d$definition, "\n  cannot be set up: ", d$reason, "\n", sep = "")
    }
  }
  show_definition("src", x$src)
  if ("dst" %in% names(x)) show_definition("dst", x$dst)
  cat("set-up: ", x$setup, "\n", sep = "")
  op <- x$operation
  if (!is.null(op)) {
    cat("operation: ", if (is.na(op$name)) "one of several, which the library chooses per point" else op$name, "\n", sep = "")
    if (!is.na(op$definition)) cat("  ", op$definition, "\n", sep = "")
    cat("  accuracy: ", if (is.na(op$accuracy)) "unknown" else paste(op$accuracy, "m"), "\n",
        sep = "")
    if (!is.na(op$area$west)) {
      cat(sprintf("  area of use: %s (%g, %g, %g, %g)\n", op$area$name, op$area$west,
                  op$area$south, op$area$east, op$area$north))
    }
    for (i in seq_len(nrow(op$grids))) {
      cat("  grid ", op$grids$name[i], ": ", if (op$grids$found[i]) "found" else "missing",
          "\n", sep = "")
    }
  }
  if (!is.null(x$reason) && !is.na(x$reason)) cat("every point fails: ", x$reason, "\n", sep = "")
  if (!is.null(x$points)) print(x$points)
  cat("answer: ", x$answer, "\n", sep = "")
  invisible(x)
}

pjlibrary <- function() {
  structure(.Call(Cartex_pjlibrary), class = "pjlibrary")
}

print.pjlibrary <- function(x, ...) {
  cat("PROJ built with: ", x$proj_built, ", running: ", x$proj_running, "\n", sep = "")
  cat("grid downloads built: ", if (x$downloads) "yes" else "no", "\n", sep = "")
  cat("proj.db: ", x$database, "\n", sep = "")
  cat("data folders:\n", paste0("  ", x$folders, "\n"), sep = "")
  invisible(x)
}
