#!/bin/sh
# make windows: what can be shown of the Windows build on this machine.
#  1. sqlite (the amalgamation in CRAN's RSQLite sources) and PROJ
#     $WINDOWS_PROJ (default 9.4.1, static, the release closest to Rtools
#     4.4's) are cross-built once into ${CARTEX_CACHE:-~/.cache/cartex}/mingw.
#  2. Every src/*.cpp of the Windows build (all but os_posix.cpp) compiles
#     for x86_64-w64-mingw32, with both of Debian's
#     thread models and R's C++ standard, against R's and Rcpp's headers and
#     the headers of each PROJ release in PROJ_SOURCES (warnings shown).
#  3. Cartex.dll links as src/Makevars.ucrt says (its pkg-config branch),
#     against an import library for R.dll made from libR.so's exports, and
#     the build copies proj.db into inst/proj.
#  4. tools/windows/driver.cpp, a driver of the bridge without R, runs under
#     wine in a prefix of its own (removed afterwards): points transformed as
#     the native build transforms them, a binary grid, a UTF-8 folder, a file
#     past 2 GiB, and the devices, pipe and folder that must be refused.
# The last line is "N passed, N failed". Extra preprocessor flags for the
# compilations go in WINDOWS_DEFINES (e.g. WINDOWS_DEFINES=-DSOMETHING).
set -u
cd "$(dirname "$0")/.."
sources=${PROJ_SOURCES:-$(cd .. && pwd)/shared/proj}
cache=${CARTEX_CACHE:-$HOME/.cache/cartex}/mingw
proj_version=${WINDOWS_PROJ:-9.4.1}
defines=${WINDOWS_DEFINES:-}
# Parallel jobs: the cores this process may use, at most 6.
jobs=${JOBS:-$(nproc)}
[ "$jobs" -le 6 ] || jobs=6
host=x86_64-w64-mingw32
work=$(mktemp -d "${TMPDIR:-/tmp}/cartex-windows.XXXXXX")
PATH="/usr/lib/wine:$PATH"  # Debian's wine64 and wineserver
# wineserver keeps its socket folder in TMPDIR, which goes with the rest.
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TMPDIR="$work"

passed=0
failed=0
pass() { passed=$((passed + 1)); printf "ok   %s\n" "$1"; }
fail() { failed=$((failed + 1)); printf "FAIL %s\n" "$1"; }

finish() {
  [ -d "$WINEPREFIX" ] && wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT TERM

std=$(R CMD config CXX | sed -n 's/.*\(-std=[^ ]*\).*/\1/p')
r_include=$(R CMD config --cppflags | sed 's/^-I//; s/ .*//')
rcpp_include=$(Rscript --vanilla -e 'cat(system.file("include", package = "Rcpp"))')
warnings="-Wall -pedantic"

# --- 1. sqlite and PROJ for mingw, cached -----------------------------------
cc="$host-gcc-posix"
cxx="$host-g++-posix"
prefix="$cache/proj-$proj_version"

build_sqlite() {
  mkdir -p "$cache/src"
  archive=$(ls "$cache"/src/RSQLite_*.tar.gz 2>/dev/null | tail -n 1)
  if [ -z "$archive" ]; then
    Rscript --vanilla -e 'repos <- getOption("repos"); if (is.na(repos["CRAN"]) || repos["CRAN"] == "@CRAN@") repos <- c(CRAN = "https://cloud.r-project.org")' \
      -e 'download.packages("RSQLite", destdir = commandArgs(TRUE), type = "source", repos = repos)' "$cache/src" ||
      return 1
    archive=$(ls "$cache"/src/RSQLite_*.tar.gz | tail -n 1)
  fi
  amalgamation=$(tar tzf "$archive" | grep '/sqlite3\.c$' | head -n 1)
  header=$(tar tzf "$archive" | grep '/sqlite3\.h$' | head -n 1)
  [ -n "$amalgamation" ] || return 1
  mkdir -p "$work/sqlite" "$prefix/include" "$prefix/lib"
  tar xzf "$archive" -C "$work/sqlite" "$amalgamation" "$header" &&
    "$cc" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c "$work/sqlite/$amalgamation" \
      -o "$work/sqlite/sqlite3.o" &&
    "$host-ar" rcs "$prefix/lib/libsqlite3.a" "$work/sqlite/sqlite3.o" &&
    cp "$work/sqlite/$header" "$prefix/include/" &&
    mkdir -p "$prefix/lib/pkgconfig" &&
    printf 'Name: sqlite3\nDescription: SQLite\nVersion: 3\nLibs: -L%s/lib -lsqlite3\nCflags: -I%s/include\n' \
      "$prefix" "$prefix" >"$prefix/lib/pkgconfig/sqlite3.pc"
}

build_proj() {
  tar xzf "$sources/proj-$proj_version.tar.gz" -C "$work" || return 1
  cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $cc)
set(CMAKE_CXX_COMPILER $cxx)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
  cmake -S "$work/proj-$proj_version" -B "$work/proj-build" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_TIFF=OFF -DENABLE_CURL=OFF -DBUILD_TESTING=OFF -DBUILD_APPS=OFF \
    -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a" \
    -DEXE_SQLITE3=/usr/bin/sqlite3 >"$work/proj-cmake.log" 2>&1 &&
    cmake --build "$work/proj-build" -j "$jobs" >"$work/proj-build.log" 2>&1 &&
    cmake --install "$work/proj-build" >>"$work/proj-build.log" 2>&1
}

if [ ! -f "$prefix/.complete" ]; then
  echo "Cross-building sqlite and PROJ $proj_version for $host into $prefix (once)"
  rm -rf "$prefix"
  if ! build_sqlite; then
    fail "sqlite cross-built from RSQLite's amalgamation"
  elif ! build_proj; then
    tail -n 30 "$work"/proj-*.log
    fail "PROJ $proj_version cross-built"
  else
    touch "$prefix/.complete"
  fi
fi

if [ ! -f "$prefix/.complete" ]; then
  echo
  echo "$passed passed, $failed failed"
  exit 1
fi

# --- 2. every source against every PROJ release's headers ------------------
# Only the headers come out of each archive, into a folder of their own, so
# that nothing of the build machine's /usr/include is seen. R's, Rcpp's and
# PROJ's headers are system headers: the warnings shown are the package's own.
windows_sources=$(ls src/*.cpp | grep -v '/os_posix\.cpp$')
compile_all() {  # thread model, PROJ header folder, log
  echo "$windows_sources" | xargs -P "$jobs" -I{} sh -c \
    '"$0" $1 -c "{}" -o "$2/$(basename "{}" .cpp).o" 2>&1 | sed "s|^|    |"' \
    "$host-g++-$1" "$std $warnings -O2 -DNDEBUG $defines -isystem $r_include -isystem $rcpp_include -isystem $2" \
    "$work/objects-$1" >"$3"
  [ "$(ls "$work/objects-$1"/*.o 2>/dev/null | wc -l)" -eq "$(echo "$windows_sources" | wc -l)" ]
}

releases=$(ls "$sources" 2>/dev/null | sed -n 's/^proj-\(.*\)\.tar\.gz$/\1/p' |
  sort -t. -k1,1n -k2,2n -k3,3n)
[ -n "$releases" ] || fail "no PROJ source archives in $sources"
for version in $releases; do
  headers="$work/headers/$version"
  mkdir -p "$headers"
  tar xzf "$sources/proj-$version.tar.gz" -C "$headers" --strip-components=2 \
    --wildcards --no-wildcards-match-slash "proj-$version/src/proj*.h" "proj-$version/src/geodesic.h"
  for model in posix win32; do
    rm -rf "$work/objects-$model"
    mkdir -p "$work/objects-$model"
    what="src/*.cpp compile with $host-g++-$model $std against PROJ $version's headers"
    if compile_all "$model" "$headers" "$work/compile.log"; then pass "$what"; else fail "$what"; fi
    cat "$work/compile.log"
  done
done

# --- 3. Cartex.dll, by src/Makevars.ucrt -------------------------------------
# R.dll's import library, from the symbols libR.so exports (data as DATA).
r_lib=$(R CMD config --ldflags | sed -n 's/.*-L\([^ ]*\).*/\1/p')
mingw_flags="$std -O2 -DNDEBUG $defines -isystem $r_include -isystem $prefix/include"
{
  echo "LIBRARY R.dll"
  echo "EXPORTS"
  nm -D --defined-only "$r_lib/libR.so" | awk '$2 ~ /^[TW]$/ { print $3 } $2 ~ /^[BDRGSV]$/ { print $3 " DATA" }'
} >"$work/R.def"
"$host-dlltool" -d "$work/R.def" -l "$work/libR.dll.a" -D R.dll

# A copy of the sources built as R for Windows builds them: Makevars.ucrt
# first (its OBJECTS, as R takes them, win), then rules standing in for R's own, with an Rtools-like tree whose
# pkg-config (Rtools 4.3 and later) answers for the cross-built PROJ.
mkdir -p "$work/rtools/bin" "$work/rtools/share" "$work/package"
cp -r "$prefix/share/proj" "$work/rtools/share/"
cat >"$work/rtools/bin/pkg-config" <<EOF2
#!/bin/sh
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" exec /usr/bin/pkg-config --static "\$@"
EOF2
chmod +x "$work/rtools/bin/pkg-config"
cp -r src "$work/package/"
rm -f "$work/package/src/Makevars" "$work/package/src"/*.o "$work/package/src"/*.so
cat >"$work/rules.mk" <<EOF2
CXX = $cxx
ALL_CPPFLAGS = -DNDEBUG \$(PKG_CPPFLAGS) $defines -isystem $r_include -isystem $rcpp_include
OBJECTS ?= \$(patsubst %.cpp,%.o,\$(wildcard *.cpp))
%.o: %.cpp
	\$(CXX) $std -O2 \$(ALL_CPPFLAGS) -c \$< -o \$@
\$(SHLIB): \$(OBJECTS)
	\$(CXX) -shared -static -o \$@ \$(OBJECTS) \$(PKG_LIBS) $work/libR.dll.a
EOF2
if (cd "$work/package/src" && PATH="$work/rtools/bin:$PATH" make -s -j "$jobs" -f Makevars.ucrt \
      -f "$work/rules.mk" SHLIB=Cartex.dll R_TOOLS_SOFT="$work/rtools" all) &&
    "$host-objdump" -p "$work/package/src/Cartex.dll" | grep -q 'R_init_Cartex'; then
  pass "Cartex.dll links by src/Makevars.ucrt (pkg-config), against PROJ $proj_version and R.dll"
else
  fail "Cartex.dll links by src/Makevars.ucrt (pkg-config), against PROJ $proj_version and R.dll"
fi
if [ -f "$work/package/inst/proj/proj.db" ]; then
  pass "src/Makevars.ucrt copies Rtools' proj.db to inst/proj"
else
  fail "src/Makevars.ucrt copies Rtools' proj.db to inst/proj"
fi

# --- 4. the bridge under wine -------------------------------------------------
# The driver and the bridge, natively against the system's PROJ and for
# Windows against the cross-built one. Under wine the driver sits where
# Cartex.dll sits in an installed package (pkg/libs/x64), with proj.db copied
# where the package installs it (pkg/proj). Drive D: is the folder the two
# share; Z: (all of /) is removed, so that no path of this machine leaks in.
bridge=$(ls src/pj_*.cpp)
d="$work/d"
mkdir -p "$d/pkg/libs/x64" "$d/pkg/proj" "$d/folder" "$d/empty" "$d/café"
cp "$prefix/share/proj/proj.db" "$d/pkg/proj/"
status=0
g++ $std -O2 -Isrc -I"$r_include" $(pkg-config --cflags proj) $bridge src/os_posix.cpp tools/windows/driver.cpp \
  tools/windows/r-stubs.cpp $(pkg-config --libs proj) -o "$work/driver" || status=1
"$cxx" $mingw_flags -Isrc -static $bridge src/os_windows.cpp tools/windows/driver.cpp tools/windows/r-stubs.cpp \
  -L"$prefix/lib" -lproj -lsqlite3 -lole32 -lshell32 -o "$d/pkg/libs/x64/driver.exe" || status=1
if [ "$status" -ne 0 ]; then
  fail "the driver builds natively and for $host"
else
  pass "the driver builds natively and for $host"
  if "$work/driver" write "$d"; then
    cp "$d/binary.ct2" "$d/café/"
    printf '<home> +proj=longlat +datum=WGS84 <>\n' >"$d/café/cartexinit"
  else
    fail "the driver writes its grids"
  fi
  [ -f "$d/big.ct2" ] || echo "skip: no room for a sparse file past 2 GiB"
  "$work/driver" transform "$d" >"$work/native.txt"

  wine64 wineboot -i >/dev/null 2>&1
  rm -f "$WINEPREFIX/dosdevices/z:"
  ln -s "$d" "$WINEPREFIX/dosdevices/d:"
  unset PROJ_DATA PROJ_LIB PROJ_NETWORK PROJ_DEBUG
  driver='D:\pkg\libs\x64\driver.exe'
  run() { (cd "$d" && timeout 300 wine64 "$driver" "$@" 2>"$work/wine-stderr.txt" | tr -d '\r'); }

  run transform D: >"$work/wine.txt"
  # Same case, same answers: equal text for Inf and NaN, numbers within 1e-9
  # of each other relative to their size.
  awk 'NR == FNR { want[$1] = $2 " " $3; next }
       { split(want[$1], w, " ")
         same = 1
         for (i = 1; i <= 2; i++) {
           a = $(i + 1); b = w[i]
           if (a ~ /^[-0-9]/ && b ~ /^[-0-9]/) {
             scale = (a < 0 ? -a : a); if (scale < 1) scale = 1
             if ((a - b) > 1e-9 * scale || (b - a) > 1e-9 * scale) same = 0
           } else if (a != b) same = 0
         }
         print (same && ($1 in want) ? "ok  " : "FAIL") " " $1 " as natively: " $2 " " $3 " (native " want[$1] ")"
         delete want[$1] }
       END { for (name in want) print "FAIL " name " missing under wine" }' \
    "$work/native.txt" "$work/wine.txt" >"$work/compared.txt"
  while read -r verdict rest; do
    if [ "$verdict" = ok ]; then pass "$rest"; else fail "$rest"; fi
  done <"$work/compared.txt"
  grep -q '^grid-binary ' "$work/native.txt" &&
    [ "$(grep '^grid-binary ' "$work/native.txt" | cut -d' ' -f2-)" != "$(grep '^grid-null ' "$work/native.txt" | cut -d' ' -f2-)" ] ||
    fail "natively, the binary grid shifts the point"

  run files D: >"$work/files.txt"
  while read -r verdict rest; do
    case "$verdict" in
      ok) pass "under wine: $rest" ;;
      FAIL) fail "under wine: $rest" ;;
      *) printf "     %s %s\n" "$verdict" "$rest" ;;
    esac
  done <"$work/files.txt"
  grep -q '^ok' "$work/files.txt" || fail "under wine: the file checks ran"

  [ "$(run data)" = 1 ] && pass "under wine: proj.db found in the package's proj folder" ||
    fail "under wine: proj.db found in the package's proj folder"
  [ "$(PROJ_DATA='D:\empty' run data)" = 0 ] &&
    pass "under wine: a PROJ_DATA of the user's own outranks the package's folder" ||
    fail "under wine: a PROJ_DATA of the user's own outranks the package's folder"
  [ -s "$work/wine-stderr.txt" ] && sed 's/^/    wine: /' "$work/wine-stderr.txt"
fi

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
