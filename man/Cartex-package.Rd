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

Each call sets up both systems and the operation between them (a fraction of
a millisecond for \code{+proj=} definitions, tens of milliseconds for
\code{+init=epsg:} codes), so transform all the points of a pair of systems in
one call. For many cores or machines, let each worker read, transform and
write its own part of the data (see the README).

Tested with 'PROJ' 6.3.2, 7.2.1, 8.2.1, 9.1.1, 9.4.1, 9.6.2 and 9.8.1 on
Debian; Windows is not supported yet.
}
\seealso{\code{\link{pjtransform3}}, \code{\link{pjcheckcrs}}}
\examples{
wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"
pjtransform3(c(8.5417, NA, 9), c(47.3769, 45, 91), wgs84, utm32)
pjcheckcrs(utm32)
}
\keyword{package}
