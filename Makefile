# make demo: a short tour of the package; make test: the test suite;
# make bench: the benchmarks; make check: R CMD check --as-cran.
# Both install what is missing first and install the package into .lib/ here.
R ?= R
LIB := $(CURDIR)/.lib
RUN := R_LIBS="$(LIB)" NOT_CRAN=true Rscript --vanilla

.PHONY: deps install demo test bench check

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

# R CMD check --as-cran on the built tarball (devscripts has checkbashisms).
check:
	@sh tools/install-deps.sh devscripts
	@sh tools/check.sh
