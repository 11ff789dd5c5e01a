\name{pjexplain}
\alias{pjexplain}
\alias{print.pjexplain}
\title{Why a definition, a pair or a point fails}
\description{
Says what \code{\link{pjcheckcrs}} (for one definition) or
\code{\link{pjtransform3}} (for a pair, and points) would do now, and why:
whether each definition can be set up and, if not, the reason (the package's
rule with the token or file that broke it, or the library's reason followed by
what 'PROJ' logged for it, as \code{"(PROJ: ...)"}; a system written as
\code{"EPSG:4326"}, WKT or PROJJSON gets a hint to the form the package reads);
the operation the call uses, with its accuracy, area of use and the grids it
needs; every operation the library considered for the pair; and for each
point whether it comes back as two numbers, \code{NA} or \code{Inf}, and
why. The answers come from the same
set-up, operation and transformation as those functions' own; nothing is
printed.
}
\usage{
pjexplain(src, dst = NULL, x = NULL, y = NULL)
\method{print}{pjexplain}(x, ...)
}
\arguments{
  \item{src}{a single string: a PROJ definition, as for \code{\link{pjcheckcrs}}.}
  \item{dst}{\code{NULL} to explain \code{pjcheckcrs(src)}, or a single
    string: the destination, to explain \code{pjtransform3(x, y, src, dst)}.}
  \item{x, y}{\code{NULL}, or the points, as for \code{\link{pjtransform3}}:
    \code{x} without \code{y} is an error (for the print method, \code{x}
    is the explanation).}
  \item{...}{ignored.}
}
\value{
A list of class \code{"pjexplain"}: \code{src} and \code{dst}, each a list of
\code{definition}, \code{set_up} (logical), \code{reason} (\code{NA} when
set up) and \code{ignored}, the text before the first \code{+}, which is read
as nothing (\code{NA} when none); \code{dst} is \code{NULL} when \code{src}
fails, as \code{pjtransform3} then does not look at it; \code{setup}, \code{"kept"} when the call would use
a pair the session kept (\code{options(Cartex.cache)}), \code{"fresh"} when it
sets one up; for a pair set up, \code{operation} (\code{name},
\code{definition}, \code{accuracy} in metres (0 for a conversion) or
\code{NA} when unknown, \code{area} of use, \code{grids}: a data frame of
\code{name} (without the \code{@} of an optional grid), \code{optional},
\code{status} (\code{"found"}, \code{"unreadable"} for a file the library
does not read as a grid, \code{"download"} with the network on,
\code{"built in"} for \code{null}, or \code{"missing"}), \code{found},
\code{path} and \code{url} (where a missing grid can be had, when the
database says)), or \code{NULL} when no operation links the systems;
\code{candidates}, a data frame of every operation the library considered, in
its order: \code{name}, \code{accuracy}, \code{area}, \code{usable} (whether
the library can use it now), \code{missing} (its missing grids) and
\code{grids} (a list of data frames as above); \code{note}, when a more
accurate candidate than every usable one needs a missing grid, naming it;
\code{points}, a data frame of \code{x}, \code{y}, \code{result} (\code{"ok"},
\code{"NA"} or \code{"Inf"}), \code{reason}, \code{operation} (the one used
for the point, from 'PROJ' 9.1 on, else \code{NA}) and \code{accuracy} (that
candidate's); \code{reason}, why every
point fails, or \code{NA}; and \code{answer}, what the call returns.

A pair explained with points that all transform is kept afterwards, as
\code{pjtransform3} keeps it.
}
\seealso{\code{\link{pjlibrary}}, \code{\link{pjcheckcrs}}, \code{\link{pjtransform3}}}
\examples{
pjexplain("+proj=utm +zone=99")
pjexplain("EPSG:4326")
wgs84 <- "+proj=longlat +datum=WGS84"
pjexplain(wgs84, "+proj=utm +zone=32 +datum=WGS84", c(8.5, NA, 9), c(47.4, 45, 91))
}
