#!/bin/sh
# Makes sure this machine has what building, testing and benchmarking Cartex
# needs. On Debian or Ubuntu, as root, it installs what is missing with apt;
# otherwise it prints the command to run and stops. Extra Debian packages that
# one task needs (R CMD check's checkbashisms, say) may be named as arguments;
# those after --optional (the engines a benchmark races beside Cartex) are
# installed where apt has them and otherwise left out with a word, as they
# are for a user who cannot install them: whatever uses them goes without.
set -eu

required=""
optional=""
list=required
for argument in "$@"; do
  if [ "$argument" = --optional ]; then
    list=optional
  elif [ "$list" = optional ]; then
    optional="$optional $argument"
  else
    required="$required $argument"
  fi
done

# Any flavour of libcurl's headers will do; the others conflict with this one.
curl=libcurl4-openssl-dev
pkg-config --exists libcurl 2>/dev/null && curl=""
packages="r-base-dev r-cran-rcpp r-cran-testthat r-cran-withr r-cran-future.apply libproj-dev proj-data proj-bin pkg-config make $curl$required"

if ! command -v dpkg-query >/dev/null 2>&1; then
  for tool in R pkg-config; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "Cartex needs $tool. Install R (with Rcpp, testthat and withr), PROJ (>= 6.3) and pkg-config." >&2
      exit 1
    }
  done
  exit 0
fi

tools=$(dirname "$0")
. "$tools/packages.sh"
missing=$(missing_packages $packages)
missing_optional=$(missing_packages $optional)
[ -z "$missing$missing_optional" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  for package in $missing_optional; do
    if apt_has "$package"; then
      missing="$missing $package"
    else
      echo "Leaving out $package: apt has no candidate for it" >&2
    fi
  done
  [ -z "$missing" ] && exit 0
  echo "Installing:$missing"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
else
  [ -n "$missing" ] && {
    echo "Cartex needs these Debian packages:$missing" >&2
    echo "Install them with:  sudo apt-get install$missing" >&2
    exit 1
  }
  echo "Going without$missing_optional (as root, make installs them)" >&2
fi
