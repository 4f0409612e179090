# SPDX-License-Identifier: MIT
# The user's entry point; CMake does the real work in $(BUILD_DIR).
# $(BUILD_DIR) holds the programs, pages and package alone (no tests, so no test
# libraries needed); $(CHECK_DIR) the same with the tests, warnings being errors there.
BUILD_DIR ?= build
CHECK_DIR ?= build-check
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps deps-check deps-test check demo install uninstall package clean bench lint \
  check-flags check-sanitize check-fuzz fuzz fuzz-build check-arch check-i386 print-architectures

all: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DBUILD_TESTING=OFF

$(CHECK_DIR)/build.ninja:
	cmake -S . -B $(CHECK_DIR) -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# What building and the demo need; deps-test adds the test and verification tools.
# deps-check installs nothing: it names what is missing and fails.
deps:
	scripts/install-deps demo

deps-check:
	scripts/install-deps --check build

deps-test:
	scripts/install-deps test

# A test that needs a tool skips without it, naming the tool; here, where deps-test has
# installed them all, such a test fails instead.
check: export TOOLKIT_REQUIRE_TOOLS = 1
check: deps-test
	$(MAKE) lint
	$(MAKE) $(CHECK_DIR)/build.ninja
	cmake --build $(CHECK_DIR)
	ctest --test-dir $(CHECK_DIR) --output-on-failure -j2
	scripts/skipped-tests $(CHECK_DIR)
	$(MAKE) check-flags
	$(MAKE) check-sanitize
	$(MAKE) check-fuzz

# The README's commands, run as a reader pastes them, with this build's programs.
demo: deps
	$(MAKE) all
	PATH="$(abspath $(BUILD_DIR))/bin:$$PATH" scripts/doc-examples --demo README.md

# Installing never fetches packages: what is missing is named, for scripts/install-deps.
install: deps-check
	$(MAKE) all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"
	if [ -n "$(DESTDIR)" ]; then realpath -m -- "$(DESTDIR)"; else echo; fi >$(BUILD_DIR)/install_destdir

clean:
	rm -rf $(BUILD_DIR) $(CHECK_DIR) $(FLAGS_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(ARCHITECTURES:%=build-%)

# Removes the files that the last `make install` from $(BUILD_DIR) wrote, under the
# DESTDIR it was given; a DESTDIR given here, even an empty one, must be that one. The
# directories stay; the package is the way to remove everything cleanly.
uninstall:
	scripts/uninstall $(BUILD_DIR) $(if $(filter file,$(origin DESTDIR)),,"$(DESTDIR)")

# A Debian package of what `make install` installs, under /usr, for this machine, left
# in $(BUILD_DIR). Built under umask 022 and, unless given, at the time of the newest
# entry of packaging/changelog, so that the same sources give the same bytes anywhere.
package: export SOURCE_DATE_EPOCH ?= $(shell date -d "$$(sed -n 's/^ -- .*>  //p;T;q' packaging/changelog)" +%s)
package: deps-check
	umask 022 && $(MAKE) all && cmake --build $(BUILD_DIR) --target package

# Verification beyond the normal build's tests: static analysis, the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer (gcc), and libFuzzer targets
# (clang, with both sanitizers). -g1 gives the sanitizers' reports line numbers.
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz`; `make check` gives each 5. The runs are
# time-boxed, so all targets run at once, sharing the cores, and take that long in all.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 8

lint: $(BUILD_DIR)/build.ninja
	scripts/lint $(BUILD_DIR)

# The tests once more, built with flags a distribution may choose that are stricter than
# the defaults: -O3, and _FORTIFY_SOURCE=3, whose object-size checks abort at run time
# where level 2 sees nothing. memcheck is left to $(CHECK_DIR), which runs it on the
# same sources.
FLAGS_DIR ?= build-flags
STRICT_FLAGS = -O3 -D_FORTIFY_SOURCE=3

$(FLAGS_DIR)/build.ninja:
	CFLAGS='$(STRICT_FLAGS)' CXXFLAGS='$(STRICT_FLAGS)' cmake -S . -B $(FLAGS_DIR) -G Ninja \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

check-flags: $(FLAGS_DIR)/build.ninja
	cmake --build $(FLAGS_DIR)
	ctest --test-dir $(FLAGS_DIR) --output-on-failure -j2 -E '^valgrind[.]'

$(SANITIZE_DIR)/build.ninja:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DTOOLKIT_SANITIZE=ON \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_C_FLAGS=-g1 -DCMAKE_CXX_FLAGS=-g1

check-sanitize: $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j2

$(FUZZ_DIR)/build.ninja:
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DTOOLKIT_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
	  -DTOOLKIT_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS=-g1 -DCMAKE_CXX_FLAGS=-g1

fuzz-build: $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) --target fuzzers

check-fuzz: fuzz-build
	FUZZ_SECONDS=5 ctest --test-dir $(FUZZ_DIR) --output-on-failure -j$(FUZZ_JOBS) --timeout 120

fuzz: deps-test
	$(MAKE) fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_DIR) --output-on-failure -j$(FUZZ_JOBS) \
	  --timeout $$(($(FUZZ_SECONDS) + 300))

# The programs and all their tests built for another Debian architecture (ARCH, a row of
# cmake/architectures.txt) with Debian's cross compiler against a root of ARCH's
# packages, and run here: natively where this kernel can (i386), else under qemu-user,
# as EMULATE=1 asks for i386 too (configured afresh: that changes how it links).
ARCHITECTURES := $(shell awk '!/^\#/ { print $$1 }' cmake/architectures.txt)
ARCH ?= i386
EMULATE ?= 0
ARCH_DIR ?= build-$(ARCH)
print-architectures:
	@echo $(ARCHITECTURES)

check-arch:
	scripts/install-deps test $(ARCH)
	scripts/cross-sysroot $(ARCH) $(ARCH_DIR)/root
	cmake --fresh -S . -B $(ARCH_DIR) -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
	  --toolchain cmake/cross-linux-gnu.cmake -DTOOLKIT_ARCH=$(ARCH) \
	  -DCMAKE_SYSROOT=$(abspath $(ARCH_DIR))/root -DTOOLKIT_EMULATE=$(EMULATE)
	cmake --build $(ARCH_DIR)
	ctest --test-dir $(ARCH_DIR) --output-on-failure -j2
	scripts/skipped-tests $(ARCH_DIR)

check-i386:
	@$(MAKE) --no-print-directory check-arch ARCH=i386

# Timings against plain C programs and OpenSSL (bench/run); slow, never part of `check`.
bench: deps-test
	bench/run $(BUILD_DIR)
