# Cartex's development commands; plain `make` lists them. Each installs what
# is missing first (Debian packages with apt as root, otherwise it says what to
# install). demo, test, bench*, valgrind, gctorture and soak use the package
# installed into .lib/ here, which is reinstalled only when a file that goes
# into the package has changed since the last install.
R ?= R
LIB := $(CURDIR)/.lib
RUN := R_LIBS="$(LIB)" NOT_CRAN=true Rscript --vanilla
# The benchmarks write their results into bench/latest/ (ignored by git), or
# with RECORD=yes into bench/results/ (and their plots into vignettes/), the
# figures the guides show.
export CARTEX_BENCH_RECORD := $(RECORD)
PACKAGE_FILES := DESCRIPTION NAMESPACE configure cleanup $(wildcard R/*.R man/*.Rd src/*.cpp src/*.h)

.PHONY: help deps install demo test harness mutants test-hosts bench bench-repeated bench-sweep bench-cluster bench-hosts check cran-check sanitize clang valgrind gctorture soak compat windows

help:
	@echo "make demo           a short tour: places transformed and definitions checked"
	@echo "make test           the test suite; its last line is 'N passed, N failed'"
	@echo "make bench          speed and memory against the library, set-up cost, Ctrl-C latency,"
	@echo "                    +init= files, repeated calls"
	@echo "                    (the bench targets write bench/latest/; RECORD=yes writes bench/results/)"
	@echo "make bench-repeated one- and 1,000-point calls repeated, with and without the cache, beside sf, terra, pyproj"
	@echo "make bench-sweep    time per point from 1 to 1e7 points, beside sf and terra"
	@echo "make bench-cluster  speedup over 1 to 8 workers (POINTS=4e6 for a quick run)"
	@echo "make harness        random sessions of calls with files and settings changing, against cs2cs"
	@echo "                    (SEED=, SCENARIOS=, SECONDS=, WORKERS= override its defaults)"
	@echo "make mutants        the harness on builds with one rule taken out each: what it finds"
	@echo "                    (SCENARIOS=300 SEEDS='1 2 3 4 5' MUTANTS='grid-failure ...')"
	@echo "make test-hosts     the across-machines tests on simulated hosts over ssh and Slurm (root)"
	@echo "make bench-hosts    speedup over 1 to 3 simulated hosts, and each engine's cost per task (root)"
	@echo "make check          R CMD check --as-cran on the built tarball"
	@echo "make cran-check     the same as CRAN's incoming checks, offline: another user, no cs2cs,"
	@echo "                    NOT_CRAN unset, 2 cores"
	@echo "make sanitize       the test suite on an AddressSanitizer and UBSan build"
	@echo "make clang          the test suite on a clang++ and libc++ build (macOS's toolchain)"
	@echo "make valgrind       the test suite under valgrind's memcheck"
	@echo "make gctorture      the conversion and transformation tests under gctorture"
	@echo "make soak           tens of thousands of calls, watching resident memory"
	@echo "make compat PROJ_SOURCES=DIR   the test suite against each PROJ release in DIR"
	@echo "make windows        the Windows build cross-compiled, and its bridge run under wine"

deps:
	@sh tools/install-deps.sh

install: deps $(LIB)/.installed

$(LIB)/.installed: $(PACKAGE_FILES)
	@R="$(R)" sh tools/install.sh "$(LIB)"

demo: install
	@$(RUN) tools/demo.R

test: install
	@$(RUN) tools/run-tests.R

# Random sessions of calls, with data folders, grids and +init= files changing
# between them, each answer against a fresh cs2cs (tools/harness.R): by
# default 200 scenarios within 600 seconds over the cores it may use.
harness: install
	@$(RUN) tools/harness.R seed=$(SEED) scenarios=$(SCENARIOS) seconds=$(SECONDS) workers=$(WORKERS)

# The harness's power: Cartex built with one rule taken out at a time, the
# harness run on each build for each seed, and a table of the scenarios that
# failed (tools/mutants.sh). Hours on 2 cores at the defaults.
mutants: install
	@sh tools/mutants.sh "$(or $(SCENARIOS),300)" "$(or $(SEEDS),1 2 3 4 5)" "$(MUTANTS)"

# The across-machines tests and the README's across-machines recipes, on three
# simulated hosts (network namespaces with sshd, Slurm on them) that
# tools/hosts.sh brings up and takes down: needs root.
test-hosts: install
	@sh tools/test-hosts.sh

# The engines the benchmarks race beside Cartex, where apt has them; a
# benchmark leaves out the ones that are not installed.
BENCH_ENGINES := python3-pyproj r-cran-sf r-cran-terra

# Speed and memory against the library itself, what a call costs to set up,
# how soon Ctrl-C stops a call, what the library takes to read +init= files
# at the bounds Cartex sets, what repeated calls cost, and the memory the
# cache of set-ups holds.
bench: install
	@sh tools/install-deps.sh --optional $(BENCH_ENGINES)
	@$(RUN) bench/transform.R
	@$(RUN) bench/setup.R
	@$(RUN) bench/epsg.R
	@$(RUN) bench/interrupt.R
	@$(RUN) bench/initfile.R
	@$(RUN) bench/repeated-calls.R
	@$(RUN) bench/freshness.R
	@$(RUN) bench/cache-memory.R

# Loops of 1 to 10,000 calls per pair of systems, a session's first call
# apart, with the cache of set-ups and without: repeated-calls-*.csv and
# repeated-calls.png; and what the check that a kept pair is still fresh
# costs (freshness.csv).
bench-repeated: install
	@sh tools/install-deps.sh --optional $(BENCH_ENGINES)
	@$(RUN) bench/repeated-calls.R
	@$(RUN) bench/freshness.R

# Time per point from 1 to 1e7 points, beside sf and terra where installed:
# sweep.csv and sweep.png.
bench-sweep: install
	@sh tools/install-deps.sh --optional $(BENCH_ENGINES)
	@$(RUN) bench/sweep.R

# Speedup over 1, 2, 4 and 8 workers for in-memory and data-local scale-out:
# cluster.csv and cluster.png. POINTS=4e6 for a quicker run.
bench-cluster: install
	@$(RUN) bench/cluster.R $(POINTS)

# Speedup over 1, 2 and 3 simulated hosts x workers per host, data-local
# (hosts.csv, hosts.png), and each engine's cost per task
# (hosts-overhead.csv); POINTS=4e6 for a quicker run. Needs root.
bench-hosts: install
	@sh tools/install-deps.sh r-cran-future.batchtools libzmq3-dev
	@sh tools/bench-hosts.sh $(POINTS)

# What building the source package and checking it needs beyond the test
# suite's: knitr, rmarkdown and pandoc build the guides (vignettes/; pandoc
# also lets the check read README.md and NEWS.md), maps draws their world,
# devscripts has checkbashisms, qpdf checks the size of PDFs, tidy the HTML
# manual, and LaTeX
# typesets the PDF manual (without texlive-fonts-extra's 540 MB, whose
# Inconsolata the manual is then typeset without: tools/rd4pdf.sh).
CHECK_DEPS := r-cran-knitr r-cran-rmarkdown r-cran-maps pandoc devscripts qpdf tidy \
  texlive-latex-base texlive-latex-recommended texlive-fonts-recommended

# R CMD check --as-cran on the built tarball.
check:
	@sh tools/install-deps.sh $(CHECK_DEPS)
	@sh tools/check.sh

# R CMD check --as-cran as CRAN's incoming checks run it, offline: a user
# other than root, no cs2cs on PATH, NOT_CRAN unset, 2 cores, CRAN's check
# settings; fails on any warning or error, and on any note but those an
# offline development version must show. Creates the user as root.
cran-check:
	@sh tools/install-deps.sh $(CHECK_DEPS)
	@sh tools/cran-check.sh

# The test suite on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@sh tools/sanitize.sh

# The test suite on a build with clang++ and libc++, the toolchain of R's macOS
# builds, Rcpp built the same way beside it.
clang: deps
	@sh tools/install-deps.sh clang libc++-dev libc++abi-dev
	@sh tools/clang.sh

# The test suite with R under valgrind's memcheck.
valgrind: install
	@sh tools/install-deps.sh valgrind
	@sh tools/valgrind.sh

# The conversion and transformation tests with every call under gctorture.
gctorture: install
	@CARTEX_GCTORTURE=true $(RUN) tools/run-tests.R "arguments|pjtransform3"

# Tens of thousands of calls down every path, watching resident memory.
soak: install
	@$(RUN) tools/soak.R

# The test suite against each PROJ release in PROJ_SOURCES (proj-X.Y.Z.tar.gz,
# built once into ~/.cache/cartex) and the system's PROJ, or only the versions
# named in PROJ_VERSIONS ("system" for the system's): a table of the results.
compat: deps
	@test -n "$(PROJ_SOURCES)" || { echo "Usage: make compat PROJ_SOURCES=DIR [PROJ_VERSIONS='6.3.2 system']"; exit 2; }
	@sh tools/install-deps.sh cmake g++ sqlite3 libsqlite3-dev libtiff-dev
	@sh tools/compat.sh "$(PROJ_SOURCES)" $(PROJ_VERSIONS)

# The Windows build checked here: every source cross-compiled with mingw-w64
# against each PROJ release's headers in PROJ_SOURCES (default ../shared/proj),
# Cartex.dll linked by src/Makevars.ucrt against a cross-built PROJ (cached in
# ~/.cache/cartex/mingw), and the bridge driven under wine.
windows: deps
	@sh tools/install-deps.sh g++-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-win32 mingw-w64-tools \
	  wine64 cmake sqlite3
	@PROJ_SOURCES="$(PROJ_SOURCES)" sh tools/windows.sh
