# SPDX-License-Identifier: MIT
# The user's entry point; CMake does the real work in $(BUILD_DIR).
# $(BUILD_DIR) holds the programs, pages and package alone (no tests, so no test
# libraries needed); $(CHECK_DIR) the same with the tests, warnings being errors there.
BUILD_DIR ?= build
CHECK_DIR ?= build-check
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all check demo install uninstall package clean bench lint \
  check-tests check-flags check-sanitize check-fuzz fuzz fuzz-build check-arch print-architectures

all: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DBUILD_TESTING=OFF

$(CHECK_DIR)/build.ninja:
	cmake -S . -B $(CHECK_DIR) -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# Lint, then every build of the tests; the last lines say how each build's tests went,
# each skip with its reason, the step that failed if one did, and the time taken. A test
# that needs a tool skips without it, naming the tool; here, where scripts/install-deps
# has installed them all, such a test fails instead.
CHECK_STEPS = lint check-tests check-flags check-sanitize check-fuzz
check: export TOOLKIT_REQUIRE_TOOLS = 1
check:
	scripts/install-deps test
	@rm -f $(foreach dir,$(CHECK_DIR) $(FLAGS_DIR) $(SANITIZE_DIR) $(FUZZ_DIR),$(dir)/Testing/Temporary/LastTest.log)
	@start=$$(date +%s); failed=; \
	for step in $(CHECK_STEPS); do $(MAKE) $$step || { failed=$$step; break; }; done; \
	echo; scripts/skipped-tests $(CHECK_DIR) $(FLAGS_DIR) $(SANITIZE_DIR) $(FUZZ_DIR); \
	seconds=$$(($$(date +%s) - start)); took="$$((seconds / 60)) min $$((seconds % 60)) s"; \
	if [ -z "$$failed" ]; then echo "make check: everything passed, in $$took"; \
	else echo "make check: FAILED in make $$failed, after $$took"; exit 1; fi

check-tests: $(CHECK_DIR)/build.ninja
	cmake --build $(CHECK_DIR)
	ctest --test-dir $(CHECK_DIR) --output-on-failure -j2

# The README's commands, run as a reader pastes them, with this build's programs.
demo:
	scripts/install-deps demo
	$(MAKE) all
	PATH="$(abspath $(BUILD_DIR))/bin:$$PATH" scripts/doc-examples --demo README.md

# Installing never fetches packages: what is missing is named, for scripts/install-deps.
install:
	scripts/install-deps --check build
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

# The Debian package and its -dbgsym, left in $(BUILD_DIR), built from a copy of the
# sources: dpkg-buildpackage writes into debian/ and ../.
package:
	rm -rf $(BUILD_DIR)/debian-build && mkdir -p $(BUILD_DIR)/debian-build/src
	tar -c --exclude-vcs --exclude='./build*' --exclude='./$(BUILD_DIR)' . | \
	  tar -x -C $(BUILD_DIR)/debian-build/src
	cd $(BUILD_DIR)/debian-build/src && dpkg-buildpackage -b --no-sign
	mv -f $(BUILD_DIR)/debian-build/*.deb $(BUILD_DIR)/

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
# where level 2 sees nothing. memcheck and the release checks (which build their own
# package) are left to $(CHECK_DIR), which runs them on the same sources.
FLAGS_DIR ?= build-flags
STRICT_FLAGS = -O3 -D_FORTIFY_SOURCE=3

$(FLAGS_DIR)/build.ninja:
	CFLAGS='$(STRICT_FLAGS)' CXXFLAGS='$(STRICT_FLAGS)' cmake -S . -B $(FLAGS_DIR) -G Ninja \
	  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON

check-flags: $(FLAGS_DIR)/build.ninja
	cmake --build $(FLAGS_DIR)
	ctest --test-dir $(FLAGS_DIR) --output-on-failure -j2 -E '^valgrind[.]' -LE release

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

fuzz:
	scripts/install-deps test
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

# Timings against plain C programs and OpenSSL (bench/run); slow, never part of `check`.
bench:
	scripts/install-deps bench
	bench/run $(BUILD_DIR)
