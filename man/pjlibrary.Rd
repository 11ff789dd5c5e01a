\name{pjlibrary}
\alias{pjlibrary}
\alias{print.pjlibrary}
\title{The PROJ library Cartex is built with and runs with}
\description{
The 'PROJ' release the package was built against and the one it runs with,
whether grid downloads were built in, and where this call's settings
(\code{PROJ_DATA}, \code{PROJ_LIB}) find \code{proj.db} and the data folders.
}
\usage{
pjlibrary()
\method{print}{pjlibrary}(x, ...)
}
\arguments{
  \item{x}{a \code{"pjlibrary"} list.}
  \item{...}{ignored.}
}
\value{
A list of class \code{"pjlibrary"}: \code{proj_built} and
\code{proj_running} (version strings), \code{curl} (whether libcurl's headers
were found at install), \code{downloads} (whether grids can be downloaded:
libcurl and 'PROJ' 7 or later), \code{database} (the path of \code{proj.db}
in the package's context, \code{NA} when none) and \code{folders} (the
library's search folders: the user's own folder (from 'PROJ' 7), then those the data
variable names, or without one the library's own, as its
\code{proj_info()} lists them).
}
\seealso{\code{\link{pjexplain}}}
\examples{
pjlibrary()
}
