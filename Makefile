# make demo: a short tour of the package; make test: the test suite;
# make bench: the benchmarks; make check: R CMD check --as-cran; make sanitize,
# valgrind, gctorture and soak: the memory checks.
# Each installs what is missing first; all but check and sanitize run on the
# package installed into .lib/ here.
R ?= R
LIB := $(CURDIR)/.lib
RUN := R_LIBS="$(LIB)" NOT_CRAN=true Rscript --vanilla

.PHONY: deps install demo test bench bench-sweep check sanitize valgrind gctorture soak compat

deps:
	@sh tools/install-deps.sh

install: deps
	@mkdir -p "$(LIB)"
	@$(R) CMD INSTALL --preclean --clean --no-multiarch -l "$(LIB)" . >"$(LIB)/install.log" 2>&1 \
	  || { cat "$(LIB)/install.log"; exit 1; }

demo: install
	@$(RUN) tools/demo.R

test: install
	@$(RUN) tools/run-tests.R

# Speed and memory against the library itself, and how soon Ctrl-C stops a call.
bench: install
	@$(RUN) bench/transform.R
	@$(RUN) bench/interrupt.R

# Time per point from 1 to 1e7 points, beside sf and terra where installed:
# bench/results/sweep.csv and sweep.png.
bench-sweep: install
	@$(RUN) bench/sweep.R

# R CMD check --as-cran on the built tarball (devscripts has checkbashisms).
check:
	@sh tools/install-deps.sh devscripts
	@sh tools/check.sh

# The test suite on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@sh tools/sanitize.sh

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
