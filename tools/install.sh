#!/bin/sh
# Installs Cartex from the checkout into the library folder LIB (the Makefile's
# .lib/), saying why and showing each step as it starts; R's whole output goes
# to LIB/install.log, shown in full when the install fails. LIB/.installed
# marks a finished install. $R names the R to use (by default R).
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
lib=${1:?usage: tools/install.sh LIB}

if [ -f "$lib/.installed" ]; then
  why="its sources changed since the last install"
else
  why="first install"
fi
echo "Installing Cartex into ${lib#"$top"/}/ ($why)"
mkdir -p "$lib"
rm -f "$lib/install.status"
cd "$top"
# Each step a line as it starts; fflush so that it shows at once through a pipe.
{ "${R:-R}" CMD INSTALL --preclean --clean --no-multiarch -l "$lib" . 2>&1; echo $? >"$lib/install.status"; } |
  tee "$lib/install.log" |
  awk '/^Cartex: / { sub(/^Cartex: /, ""); print "  " $0; fflush() }
       / -c [^ ]*\.cpp -o / { for (i = 1; i < NF; i++) if ($i == "-c") print "  compiling " $(i + 1); fflush() }
       / -o Cartex\.(so|dll) / { print "  linking the shared library"; fflush() }
       /^\*\* testing if installed package can be loaded from final/ { print "  loading it"; fflush() }'
if [ "$(cat "$lib/install.status")" != 0 ]; then
  cat "$lib/install.log"
  exit 1
fi
touch "$lib/.installed"
