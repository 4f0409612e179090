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

.PHONY: uninstall package

# Removes what the last `make install` from $(BUILD_DIR) installed, under the same
# PREFIX and DESTDIR as that install.
uninstall:
	scripts/uninstall "$(BUILD_DIR)/install_manifest.txt" "$(PREFIX)" "$(DESTDIR)"

# A Debian package of what `make install` installs, under /usr, left in $(BUILD_DIR).
package: all
	cmake --build $(BUILD_DIR) --target package
