\name{pjtransform3}
\alias{pjtransform3}
\title{Transform coordinates from one reference system to another}
\description{
Transforms a batch of two-dimensional points from the coordinate reference
system \code{src} to the system \code{dst}, both given as PROJ definition
strings. All projection and datum work is done by the PROJ library.
}
\usage{
pjtransform3(x, y, src, dst)
}
\arguments{
  \item{x}{numeric vector: the first coordinate of each point, longitude in
    degrees when \code{src} is geographic, otherwise the easting in the units
    of \code{src}. Integer, logical, complex and raw vectors are read as
    doubles (a complex vector loses its imaginary parts, with R's warning
    "imaginary parts discarded in coercion"), as is any other numeric vector
    whatever its class (a \code{Date} gives its days since 1970). A factor is
    refused with the error "not compatible with requested type": its values
    are level codes, not numbers.}
  \item{y}{numeric vector: the second coordinate of each point (latitude in
    degrees, or the northing), at least as long as \code{x}; values beyond
    \code{length(x)} are never read.}
  \item{src, dst}{single strings: PROJ definitions made of \code{+key=value}
    tokens, such as \code{"+proj=longlat +datum=WGS84"} or
    \code{"+init=epsg:32632"}. A value may hold blanks (a file path with a
    space in it). Text that is not such a token (\code{"EPSG:4326"},
    \code{"WGS 84"}, WKT) is not read. Tokens are read as PROJ 4 read them;
    \code{\link{pjcheckcrs}} gives the rules, and which definitions are
    refused (URLs among them).}
}
\value{
A numeric matrix with \code{length(x)} rows and 2 columns, without dimnames:
row \code{i} holds point \code{i} in \code{dst}, in degrees when \code{dst} is
geographic, otherwise in the units of \code{dst}.

When either definition cannot be set up, the answer is instead the 1 x 1
matrix holding 0, not an error, whatever the number of points (none
included). A real result always has two columns, so
\code{ncol(result) == 1} marks the fallback; \code{\link{pjcheckcrs}} tells
beforehand which definitions can be set up. It does not open grids: a
definition whose grid file is missing passes the check, and its points then
come back \code{Inf}.

Every row is one of three kinds:
\itemize{
  \item two finite numbers: the transformed point;
  \item \code{NA} in both columns: the point has a missing coordinate
    (\code{NA} or \code{NaN} in \code{x} or \code{y}); missing in, missing
    out;
  \item \code{Inf} in both columns: the library could not transform the point
    (a latitude beyond the pole into UTM, say; from a geographic system to
    itself such a point comes back as it went in, as \code{cs2cs} gives it),
    or a coordinate was infinite. When no
    operation links the two systems at all (two different planets), every
    point is \code{Inf}.
}
\code{is.na(result[, 1])} finds the missing points and
\code{is.infinite(result[, 1])} the failed ones.
}
\details{
\code{+init=} definitions are read with PROJ's legacy rules, so that
\code{"+init=epsg:4326"} is longitude and latitude, unless the environment
variable \code{PROJ_USE_PROJ4_INIT_RULES} says otherwise. Support files are
found by the library's own rules (\code{PROJ_DATA}, \code{PROJ_LIB}, read
anew when they change). With \code{PROJ_NETWORK=ON} a grid missing locally
is downloaded (see \link{Cartex-package}); a download that stalls gives up
after 10 seconds, the grid then counting as missing.

A long batch is transformed in pieces, and pressing Ctrl-C (an interrupt)
stops it between two pieces, or during a download.

Arguments of the wrong type, \code{y} shorter than \code{x}, and more points
than a matrix can have rows are errors of class \code{"C++Error"}. Types are
checked before lengths, and lengths before anything is converted, so a short
\code{y} is refused before a long \code{x} is read.
}
\seealso{\code{\link{pjexplain}}, which says why a point comes back \code{Inf} and which operation each point used; \code{\link{pjcheckcrs}}}
\examples{
wgs84 <- "+proj=longlat +datum=WGS84"
utm32 <- "+proj=utm +zone=32 +datum=WGS84"

# Zurich and Rome into UTM zone 32 and back
xy <- pjtransform3(c(8.5417, 12.4964), c(47.3769, 41.9028), wgs84, utm32)
xy
pjtransform3(xy[, 1], xy[, 2], utm32, wgs84)

# A missing coordinate gives NA, a latitude beyond the pole Inf
pjtransform3(c(9, 9, NA), c(45, 91, 45), wgs84, utm32)

# An unusable definition: the 1 x 1 matrix holding 0
failed <- pjtransform3(9, 45, "EPSG:4326", utm32)
identical(failed, matrix(0, 1, 1))
}
