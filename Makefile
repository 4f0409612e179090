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
	$(MAKE) all
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j2

demo: deps
	$(MAKE) all
	scripts/demo $(BUILD_DIR)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD_DIR)

# Timings of the toolkit against plain C programs and OpenSSL (bench/run); slow, and
# never part of `check`.
.PHONY: bench
bench: deps
	bench/run $(BUILD_DIR)
