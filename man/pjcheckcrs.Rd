\name{pjcheckcrs}
\alias{pjcheckcrs}
\title{Check whether PROJ can set up a coordinate reference system}
\description{
Tells whether a PROJ definition string describes a coordinate reference system
that the library can set up, and so whether \code{\link{pjtransform3}} will
use it rather than answer with its 1 x 1 fallback matrix.
}
\usage{
pjcheckcrs(crs)
}
\arguments{
  \item{crs}{a single string: a PROJ definition made of \code{+key=value}
    tokens. A missing string (\code{NA_character_}) reads as the text
    \code{"NA"} and so is \code{FALSE}; a logical \code{NA} is not a string
    and is an error.}
}
\value{
\code{TRUE} when the library sets the system up, \code{FALSE} when it cannot.
An unusable definition is an answer, not an error; only an argument that is
not a single string raises an error (class \code{"C++Error"}).

The check does not open grids: a definition that names a grid file
(\code{+nadgrids=}, \code{+geoidgrids=}, ...) is \code{TRUE} even when the
file is missing or unreadable, and \code{\link{pjtransform3}} then gives
\code{Inf} for every point the grid would have shifted, as \code{cs2cs}
fails them. \code{pjcheckcrs("+proj=longlat +ellps=clrk66 +nadgrids=conus")}
is \code{TRUE} where no \code{conus} grid is installed.
}
\details{
Only \code{+key=value} tokens are read, as PROJ 4 read them: a token runs from
a \code{+} that starts the text or follows a space, tab or newline to the next
such \code{+}, so a value may hold blanks. Loose names such as
\code{"WGS 84"} or \code{"EPSG:4326"}, and WKT, are \code{FALSE}.
As in PROJ 4, only a key's first token counts (only the first \code{+init=}
is read), a token whose key is empty or holds anything but letters, digits and
\code{_} is ignored, as are one that begins with a blank and \code{+title=};
a doubled \code{+} counts once; a definition of 200 tokens or more is
\code{FALSE}. A value holding \code{#} or a space next to \code{,} or
\code{=}, which the library's reader would change, is \code{FALSE}, and so
is a file (\code{+init=}, \code{+nadgrids=}, \code{+geoidgrids=},
\code{+grids=}, ...) named by an \code{http://}, \code{https://} or
\code{ftp://} URL, which the library would fetch.
\code{+init=} files are looked up by the library's own rules
(\code{PROJ_DATA}, \code{PROJ_LIB}, read anew when they change), and \code{+init=epsg:...} is read with
the legacy rules unless \code{PROJ_USE_PROJ4_INIT_RULES} says otherwise. A
definition that names a FIFO, device or folder where a file belongs is
\code{FALSE} at once, and so is \code{+init=epsg:} (or \code{+init=IGNF:})
when a FIFO, device or folder named \code{epsg} (or \code{IGNF}) lies in one
of the library's data folders, where the library's own look-up would wait on
a FIFO.
}
\seealso{\code{\link{pjexplain}}, which says why a definition cannot be set up; \code{\link{pjtransform3}}}
\examples{
pjcheckcrs("+proj=longlat +datum=WGS84")
pjcheckcrs("+init=epsg:32632")
pjcheckcrs("+proj=utm +zone=99")
pjcheckcrs("EPSG:4326")

# TRUE whether or not the grid is there: grids are not opened by the check
pjcheckcrs("+proj=longlat +ellps=clrk66 +nadgrids=conus")
}
