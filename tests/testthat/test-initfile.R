# +init= files of many shapes, each read as the library reads it: a section
# the library reads answers as cs2cs does on the release under test, and one
# it would take a second or more to read is refused at once.

utm31 <- "+proj=utm +zone=31 +ellps=WGS84"

# A file's bytes: lines (character, or raw for bytes R strings cannot hold)
# each ended by eol.
init_bytes <- function(lines, eol = "\n") {
  if (is.raw(lines)) return(lines)
  charToRaw(paste0(paste(lines, collapse = eol), eol))
}

tokens <- function(n) c(utm31, sprintf("+k%06d=1", seq_len(n - 3)))
blank_lines <- function(n) rep("", n)
# n empty lines, then the section over lines of its own: as bytes, for
# millions of lines.
after_lines <- function(n) c(rep(as.raw(10L), n), init_bytes(c("<s> +proj=utm", "+zone=31", "+ellps=WGS84 <>")))

# Each shape: its lines (eol ending each); era, "6" or "7+" for a shape that
# PROJ 6's reader and later ones read otherwise (none: every release); expect,
# a definition it reads as (checked without cs2cs too), NA where the library
# refuses it, "refused" where the library would take a second or more to read
# it, or "cs2cs" for what only cs2cs knows; slow, the library takes about a
# second to read it.
init_shapes <- list(
  list(name = "plain", lines = paste("<s>", utm31, "<>"), expect = utm31),
  list(name = "blanks before the section", lines = paste("  \t <s>", utm31, "<>"), expect = utm31),
  list(name = "';' before the section", lines = paste("; <s>", utm31, "<>"), expect = utm31),
  list(name = "comments", expect = utm31,
       lines = c("# a comment", "<s> +proj=utm # the zone follows", "+zone=31 +ellps=WGS84 # <t>", "<>")),
  list(name = "blank lines and ';'", expect = utm31,
       lines = c("", "<s>;", "", " +proj=utm;", "\t+zone=31  ", "+ellps=WGS84 ;", "", "<>")),
  list(name = "CRLF", lines = c("# CRLF", "<s>", "+proj=utm # comment", "+zone=31", "+ellps=WGS84", "<>"),
       eol = "\r\n", expect = utm31),
  list(name = "CR inside a line", lines = "<s> +proj=utm\r+zone=31 +ellps=WGS84 <>", expect = utm31),
  list(name = "comment ended by CR", lines = c("# comment\r<s> +proj=utm +zone=31 +ellps=WGS84 <>"),
       expect = "cs2cs"),
  list(name = "' = ' joined", lines = "<s> +proj = utm +zone = 31 +ellps = WGS84 <>", expect = utm31),
  list(name = "quoted value", lines = paste("<s>", utm31, "+title=\"a b c d e f g h\" <>"), expect = utm31),
  list(name = "quoted value over lines", lines = c("<s> +proj=utm +title=\"a", "b c\"", "+zone=31 +ellps=WGS84 <>"),
       expect = utm31),
  list(name = "sections around", expect = utm31,
       lines = c("<a> +proj=longlat +datum=WGS84 <>", "<s2> +proj=merc <>", "<s> +proj=utm", "+zone=31 +ellps=WGS84",
                 "<t> +proj=longlat <>")),
  list(name = "section named inside a line", expect = utm31,
       lines = c("x <s> +proj=longlat +datum=WGS84 <>", "<s> +proj=utm +zone=31 +ellps=WGS84 <>")),
  list(name = "section up to the end", lines = c("<s> +proj=utm", "+zone=31 +ellps=WGS84"), expect = utm31),
  list(name = "NUL ends a line", expect = utm31,
       lines = c(charToRaw(paste("<s>", utm31)), as.raw(0), charToRaw(" +zone=33 <t>\n<>\n"))),
  list(name = "missing section", lines = paste("<t>", utm31, "<>"), expect = NA),
  list(name = "empty section", lines = "<s> <>", expect = NA),
  list(name = "70 tokens written with ' = '",
       lines = c("<s>", gsub("=", " = ", tokens(70), fixed = TRUE), "<>"), expect = utm31),
  list(name = "194 tokens, a quoted value of blanks",
       lines = c("<s>", tokens(193), "+title=\"a b c d e f g h\"", "<>"), expect = utm31),
  list(name = "a line of 999 characters", expect = utm31,
       lines = c(paste0("#", strrep("x", 998)), paste("<s>", utm31, "<>"))),
  list(name = "a line of 1000 characters before", era = "6", expect = utm31,
       lines = c(paste0("#", strrep("x", 999)), paste("<s>", utm31, "<>"))),
  list(name = "a line of 1000 characters before", era = "7+", expect = NA,
       lines = c(paste0("#", strrep("x", 999)), paste("<s>", utm31, "<>"))),
  list(name = "a line of 1000 characters inside", expect = "cs2cs",
       lines = c("<s> +proj=utm +zone=31", paste0("+ellps=WGS84 +title=", strrep("x", 980)), "<>")),
  list(name = "a long line cut in a token", expect = "cs2cs",
       lines = paste0("<s> +proj=utm +ellps=WGS84 +title=", strrep("x", 959), " +zone=33 <>")),
  # The bounds: what takes the library a second or more is refused.
  list(name = "29,999 tokens", lines = c("<s>", tokens(29999), "<>"), expect = utm31, slow = TRUE),
  list(name = "30,000 tokens", lines = c("<s>", tokens(30000), "<>"), expect = "refused"),
  list(name = "30,000 tokens with ' = '", lines = c("<s>", gsub("=", " = ", tokens(30000), fixed = TRUE), "<>"),
       expect = "refused"),
  list(name = "a section of blank lines", lines = c("<s>", utm31, blank_lines(489000), "<>"),
       expect = utm31, slow = TRUE),
  list(name = "a longer section of blank lines", lines = c("<s>", utm31, blank_lines(491000), "<>"),
       expect = "refused"),
  list(name = "4 million lines before", era = "6", lines = after_lines(4e6), expect = "refused"),
  list(name = "4 million lines before, but one", lines = after_lines(4e6 - 1), expect = utm31, slow = TRUE),
  list(name = "48 million lines before, but one", era = "7+", lines = after_lines(48e6 - 1),
       expect = utm31, slow = TRUE),
  list(name = "48 million lines before", lines = after_lines(48e6), expect = "refused")
)

# The era of the release under test; NA when pkg-config does not know it.
proj_era <- function() {
  version <- proj_version()
  if (version == "0") NA_character_ else if (version < "7.0") "6" else "7+"
}

# Runs check(shape, definition) on each shape of every era and of this one
# (none of one era when it is NA), its file written into a folder of its own.
for_each_shape <- function(era, check) {
  folder <- tempfile("initfile")
  dir.create(folder)
  on.exit(unlink(folder, recursive = TRUE))
  # One file a shape: the library keeps each section it read under its path.
  for (i in seq_along(init_shapes)) {
    shape <- init_shapes[[i]]
    if (!is.null(shape$era) && !identical(shape$era, era)) next
    path <- file.path(folder, sprintf("shape%02d", i))
    writeBin(init_bytes(shape$lines, if (is.null(shape$eol)) "\n" else shape$eol), path)
    check(shape, paste0("+init=", path, ":s"))
    unlink(path)
  }
}

fallback <- matrix(0, 1, 1)

test_that("each +init= file shape reads as documented on every release", {
  era <- proj_era()
  # A slow shape is read once: against cs2cs where it is at hand, never on CRAN.
  read_slow <- identical(Sys.getenv("NOT_CRAN"), "true") && Sys.which("cs2cs") == ""
  for_each_shape(era, function(shape, definition) {
    if (identical(shape$expect, "cs2cs") || isTRUE(shape$slow) && !read_slow) return()
    if (identical(shape$expect, "refused") || is.na(shape$expect)) {
      expect_false(pjcheckcrs(definition), label = shape$name)
      expect_identical(pjtransform3(3, 45, wgs84, definition), fallback, label = shape$name)
    } else {
      expect_true(pjcheckcrs(definition), label = shape$name)
      expect_identical(pjtransform3(3, 45, wgs84, definition), pjtransform3(3, 45, wgs84, shape$expect),
                       label = shape$name)
    }
  })
})

test_that("each +init= file shape the library reads answers as cs2cs does", {
  skip_on_cran()  # runs the library's cs2cs
  skip_if(Sys.which("cs2cs") == "", "cs2cs is not installed")
  era <- proj_era()
  skip_if(is.na(era), "the release under test is not known")
  for_each_shape(era, function(shape, definition) {
    if (identical(shape$expect, "refused")) return()
    expected <- cs2cs(3, 45, wgs84, definition)
    expect_identical(pjcheckcrs(definition), !is.null(expected), label = shape$name)
    expect_identical(pjtransform3(3, 45, wgs84, definition), if (is.null(expected)) fallback else expected,
                     label = shape$name)
  })
})

test_that("a section's bytes before it are bounded", {
  skip_on_cran()  # writes a file of 768 MiB
  skip_if(!identical(proj_era(), "7+"), "PROJ 6 reads three times as many bytes in a second")
  path <- tempfile("initfile")
  on.exit(unlink(path))
  line <- charToRaw(paste0("#", strrep("x", 996), "\n"))
  con <- file(path, "wb")
  for (i in seq_len(768)) writeBin(rep(line, 1051), con)  # a little more than 1 MiB each
  writeBin(init_bytes(paste("<s>", utm31, "<>")), con)
  close(con)
  expect_false(pjcheckcrs(paste0("+init=", path, ":s")))
})
