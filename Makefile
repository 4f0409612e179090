# SPDX-License-Identifier: MIT
# The user's entry point; CMake does the real work in $(BUILD_DIR).
BUILD_DIR ?= build
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps check demo install clean

all: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release

deps:
	scripts/install-deps

check: deps
	$(MAKE) lint
	$(MAKE) all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2
	$(MAKE) check-sanitize
	$(MAKE) check-fuzz

demo: deps
	$(MAKE) all
	scripts/demo $(BUILD_DIR)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(I386_DIR)

.PHONY: uninstall package

# Removes what the last `make install` from $(BUILD_DIR) installed, under the same
# PREFIX and DESTDIR as that install.
uninstall:
	scripts/uninstall "$(BUILD_DIR)/install_manifest.txt" "$(PREFIX)" "$(DESTDIR)"

# A Debian package of what `make install` installs, under /usr, left in $(BUILD_DIR).
package: all
	cmake --build $(BUILD_DIR) --target package

# Verification beyond the normal build's tests: static analysis, the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer (gcc), and libFuzzer targets
# (clang, with both sanitizers). -g1 gives the sanitizers' reports line numbers.
SANITIZE_DIR ?= build-sanitize
FUZZ_DIR ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz`; `make check` gives each 5. The runs are
# time-boxed, so all targets run at once, sharing the cores, and take that long in all.
FUZZ_SECONDS ?= 600
FUZZ_JOBS ?= 8

.PHONY: lint check-sanitize check-fuzz fuzz fuzz-build

lint: $(BUILD_DIR)/build.ninja
	scripts/lint $(BUILD_DIR)

$(SANITIZE_DIR)/build.ninja:
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLKIT_SANITIZE=ON \
	  -DCMAKE_C_FLAGS=-g1 -DCMAKE_CXX_FLAGS=-g1

check-sanitize: $(SANITIZE_DIR)/build.ninja
	cmake --build $(SANITIZE_DIR)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j2

$(FUZZ_DIR)/build.ninja:
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLKIT_SANITIZE=ON \
	  -DTOOLKIT_FUZZ=ON -DTOOLKIT_TESTS=OFF -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS=-g1 -DCMAKE_CXX_FLAGS=-g1

fuzz-build: $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) --target fuzzers

check-fuzz: fuzz-build
	FUZZ_SECONDS=5 ctest --test-dir $(FUZZ_DIR) --output-on-failure -j$(FUZZ_JOBS) --timeout 120

fuzz: deps
	$(MAKE) fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --test-dir $(FUZZ_DIR) --output-on-failure -j$(FUZZ_JOBS) \
	  --timeout $$(($(FUZZ_SECONDS) + 300))

# The programs and all their tests built for 32-bit x86 (i386) with Debian's cross
# compiler, and run here by the 64-bit kernel. libgcrypt's i386 headers and link
# library come from a private folder (scripts/i386-sysroot), never from installed
# -dev packages, which would remove the amd64 ones.
I386_DIR ?= build-i386
.PHONY: check-i386
check-i386:
	scripts/install-deps i386
	scripts/i386-sysroot $(I386_DIR)/i386-root
	$(MAKE) $(I386_DIR)/build.ninja
	cmake --build $(I386_DIR)
	ctest --test-dir $(I386_DIR) --output-on-failure -j2
	scripts/skipped-tests $(I386_DIR)

$(I386_DIR)/build.ninja:
	cmake -S . -B $(I386_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  --toolchain cmake/i386-linux-gnu.cmake -DTOOLKIT_I386_ROOT=$(abspath $(I386_DIR))/i386-root

# Timings of the toolkit against plain C programs and OpenSSL (bench/run); slow, and
# never part of `check`.
.PHONY: bench
bench: deps
	bench/run $(BUILD_DIR)
