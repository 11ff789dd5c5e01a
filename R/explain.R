pjexplain <- function(src, dst = NULL, x = NULL, y = NULL) {
  if (!is.null(x) && is.null(y)) stop("pjexplain() takes y with x, as pjtransform3() does")
  if (is.null(x)) x <- y <- numeric()
  answer <- .Call(Cartex_pjexplain, src, dst, x, y)
  if (!is.null(answer$points)) {
    answer$points <- data.frame(x = as.numeric(x), y = as.numeric(y)[seq_along(x)],
                                answer$points, stringsAsFactors = FALSE)
  }
  if (!is.null(answer$candidates)) answer <- explain_candidates(answer)
  if (!is.null(answer$points) && !is.null(answer$candidates)) {
    used <- match(answer$points$operation, answer$candidates$name)
    answer$points$accuracy <- answer$candidates$accuracy[used]
  }
  if (!is.null(answer$operation)) {
    grids <- as.data.frame(answer$operation$grids, stringsAsFactors = FALSE)
    answer$operation$grids <- grids
    # A point the library failed, with a grid of the operation missing that
    # it needs (an optional one, "@name", it passes by).
    missing <- grids$name[grids$status == "missing" & !grids$optional]
    failed <- !is.null(answer$points) & answer$points$result == "Inf" &
      is.finite(answer$points$x) & is.finite(answer$points$y)
    if (length(missing) > 0 && any(failed)) {
      answer$points$reason[failed] <- paste0(answer$points$reason[failed],
                                             " (a grid the operation needs is missing: ",
                                             paste(missing, collapse = ", "), ")")
    }
    unreadable <- grids$status == "unreadable" & !grids$optional
    if (any(unreadable) && any(failed)) {
      answer$points$reason[failed] <- paste0(answer$points$reason[failed],
                                             " (a file the operation needs is not read as a grid: ",
                                             paste(grids$path[unreadable], collapse = ", "), ")")
    }
    # Every grid optional and none found: the library passes points unshifted.
    unshifted <- nrow(grids) > 0 && all(grids$optional) && !any(grids$status == "found")
    if (unshifted && !is.null(answer$points)) {
      ok <- answer$points$result == "ok"
      answer$points$reason[ok] <- paste0("not shifted: no grid of the list is found (",
                                         paste(grids$name[grids$status == "missing"], collapse = ", "),
                                         " missing)")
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

# The candidates as a data frame, one row each, their grids a list of data
# frames and the missing ones named in `missing`; and a note when a more
# accurate candidate than every usable one is ruled out by a missing grid.
explain_candidates <- function(answer) {
  found <- answer$candidates
  grids <- lapply(found$grids, as.data.frame, stringsAsFactors = FALSE)
  candidates <- data.frame(name = found$name, accuracy = found$accuracy, area = found$area,
                           usable = found$usable, stringsAsFactors = FALSE)
  candidates$missing <- vapply(grids, function(g) {
    paste(g$name[g$status == "missing" & !g$optional], collapse = ", ")
  }, "")
  candidates$grids <- grids
  answer$candidates <- candidates
  known <- !is.na(candidates$accuracy)
  best_usable <- suppressWarnings(min(candidates$accuracy[known & candidates$usable]))
  ruled_out <- which(known & !candidates$usable & nzchar(candidates$missing) &
                       candidates$accuracy < best_usable)
  if (length(ruled_out) > 0) {
    best <- ruled_out[which.min(candidates$accuracy[ruled_out])]
    g <- grids[[best]]
    g <- g[g$status == "missing" & !g$optional, , drop = FALSE]
    where <- ifelse(is.na(g$url), g$name, paste0(g$name, " (", g$url, ")"))
    answer$note <- paste0("a more accurate operation, ", candidates$name[best], " (",
                          candidates$accuracy[best], " m), is ruled out: it needs the missing grid",
                          if (nrow(g) > 1) "s", " ", paste(where, collapse = ", "))
  }
  answer
}

print.pjexplain <- function(x, ...) {
  show_definition <- function(role, d) {
    if (is.null(d)) {
      cat(role, ": not looked at\n", sep = "")
      return()
    }
    cat(role, ": ", d$definition, "\n", sep = "")
    if (!is.na(d$ignored)) cat("  text before the first '+', read as nothing: ", d$ignored, "\n", sep = "")
    if (d$set_up) cat("  set up\n") else cat("  cannot be set up: ", d$reason, "\n", sep = "")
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
      g <- op$grids[i, ]
      cat("  grid ", g$name, if (g$optional) " (optional)", ": ", g$status,
          if (!is.na(g$path)) paste0(" at ", g$path), if (!is.na(g$url) && g$status != "found") paste0(" from ", g$url),
          "\n", sep = "")
    }
  }
  if (!is.null(x$candidates) && nrow(x$candidates) > 1) {
    cat("candidates, in the library's order:\n")
    for (i in seq_len(nrow(x$candidates))) {
      cand <- x$candidates[i, ]
      cat("  ", if (cand$usable) "usable: " else "not usable: ", cand$name, ", ",
          if (is.na(cand$accuracy)) "accuracy unknown" else paste(cand$accuracy, "m"),
          if (nzchar(cand$missing)) paste0(", missing grid ", cand$missing), "\n", sep = "")
    }
  }
  if (!is.null(x$note)) cat("note: ", x$note, "\n", sep = "")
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
