\name{Cartex-package}
\alias{Cartex-package}
\alias{Cartex}
\docType{package}
\title{Coordinate Transformation with 'PROJ'}
\description{
Cartex transforms batches of two-dimensional coordinates from one coordinate
reference system to another, each given as a 'PROJ' definition string such as
\code{"+proj=longlat +datum=WGS84"}, with the 'PROJ' library doing all
projection and datum work.
\itemize{
  \item \code{\link{pjtransform3}} transforms the points \code{(x[i], y[i])}
    and answers an n x 2 matrix: degrees for geographic systems, \code{NA} for
    a point with a missing coordinate, \code{Inf} for one the library cannot
    transform, and the 1 x 1 matrix holding 0 when a definition cannot be set
    up.
  \item \code{\link{pjcheckcrs}} tells whether a definition can be set up.
  \item \code{\link{pjexplain}} says what either would do with given
    definitions and points, and why: 'PROJ''s own words, the operations it
    considered, their grids, and each point's fate.
  \item \code{\link{pjlibrary}} names the 'PROJ' built with and run with,
    whether grid downloads were built, and where the library's files are.
}
}
\details{
Definitions are read as 'PROJ' 4 read them: \code{+key=value} tokens, with
\code{+init=} files read by the legacy rules. The library finds its support
files by its own rules (the \code{PROJ_DATA} environment variable,
\code{PROJ_LIB} before 'PROJ' 9.1).
Cartex works in a 'PROJ' context of its own, so the settings other packages
make in the library's shared context neither reach it nor are changed by it.
The context is made from \code{PROJ_DATA}, \code{PROJ_LIB},
\code{PROJ_DEBUG}, \code{PROJ_NETWORK}, \code{PROJ_NETWORK_ENDPOINT} and
\code{PROJ_USE_PROJ4_INIT_RULES}; a call that finds one of them changed works
in a context made afresh, so a change counts from the next call on.
The library prints nothing unless \code{PROJ_DEBUG} is set, and then no more
than \code{cs2cs} prints with the same value. It downloads grids only when
\code{PROJ_NETWORK} is \code{ON}, 'PROJ' is 7 or later and Cartex was built
with libcurl; each download gives up after 10 seconds without a connection or
without data, goes only to the endpoint (\code{PROJ_NETWORK_ENDPOINT}, by
default \code{https://cdn.proj.org}), and stops at Ctrl-C, the call then
ending in R's interrupt.

Transform all the points of a pair of systems in one call: setting a pair
up costs the library far more than transforming a point (the figures are in
\code{vignette("performance", package = "Cartex")}). For many cores or
machines, see the section below and \code{vignette("scale-out", package =
"Cartex")}.

Tested with 'PROJ' 6.3.2, 7.2.1, 8.2.1, 9.1.1, 9.4.1, 9.6.2 and 9.8.1 on
Debian. On Windows (R 4.2 or later with Rtools) the package is built
against Rtools' static 'PROJ' and installs Rtools' \code{proj.db}, which it
uses when neither \code{PROJ_DATA} nor \code{PROJ_LIB} is set; the network
stays off there. That build has been cross-compiled with mingw-w64 and its
'PROJ' bridge run under wine, but the package has not yet been installed or
run in R for Windows.
}
\section{Kept set-ups}{
A call keeps the pair of systems it set up, with the operation between them,
for the session: the 128 most recently used pairs, so that a later call with
the same two definitions does not set them up again. A kept pair answers only
while a fresh process would make the same pair (the same environment
variables, and every file or folder the library looked at still naming what
it named); otherwise the pair is set up again. A pair whose grid could not be
read during a call, or whose call was interrupted, is not kept. \code{options(Cartex.cache = FALSE)}
turns the cache off and empties it at the next call of any of the package's
functions; \code{TRUE}, or no option, turns it on again; any other value is an
error. \code{\link{pjexplain}} says whether a call would use a kept pair.
}
\section{Many cores or machines}{
Every call is independent of every other, so a large job splits over the
workers of a \pkg{parallel} cluster (or a \pkg{future} plan). Leave the data
where it lives and move only names: each worker reads its own part from a
file, transforms it in one call and writes its result beside it, as the last
example does. Sending the points themselves to the workers and the results
back costs more than transforming them. Cartex's calls open R's
random-number state, so with \pkg{future.apply} give
\code{future.seed = TRUE}.
}
\seealso{\code{\link{pjtransform3}}, \code{\link{pjcheckcrs}}, \code{\link{pjexplain}}, \code{\link{pjlibrary}}}
\examples{
wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"
pjtransform3(c(8.5417, NA, 9), c(47.3769, 45, 91), wgs84, utm32)
pjcheckcrs(utm32)

# Data-local scale-out: two parts on disk, each read, transformed and
# written beside itself by a worker.
parts <- file.path(tempdir(), c("part-1.bin", "part-2.bin"))
for (part in parts) writeBin(c(runif(1000, 5, 13), runif(1000, 40, 55)), part)
transform_part <- function(part, src, dst) {
  values <- readBin(part, "double", n = file.size(part) / 8)
  n <- length(values) / 2
  result <- Cartex::pjtransform3(values[seq_len(n)], values[n + seq_len(n)], src, dst)
  writeBin(as.vector(result), sub(".bin", "-utm.bin", part, fixed = TRUE))
  n
}
cluster <- parallel::makePSOCKcluster(2)
# The workers find Cartex where this session does.
invisible(parallel::clusterCall(cluster, function(paths) .libPaths(paths), .libPaths()))
counts <- parallel::parLapply(cluster, parts, transform_part, src = wgs84, dst = utm32)
parallel::stopCluster(cluster)
unlist(counts)
}
\keyword{package}
