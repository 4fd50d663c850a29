# qel: make run | make test | make build | make content | make install | make deb
PRESET ?= default
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure build run test fuzz bench bench-show content install deb clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@cd $(BUILD_DIR)/show && ./qel

test: build
	@bash scripts/run-tests.sh $(BUILD_DIR)

fuzz: deps
	@bash scripts/run-fuzz.sh $(FUZZ_SECONDS)

# Rebuilds the content generator and rewrites the show folder's data and
# textures in place (a show running with --watch picks the changes up).
content: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target qel-forge
	@$(BUILD_DIR)/show/qel-forge --out $(BUILD_DIR)/show

bench: build
	@bash scripts/bench.sh $(BUILD_DIR)

# The show folder into $(DESTDIR)$(PREFIX)/lib/qel, links in bin/, the desktop
# entry, icon and README under share/.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)" --strip

# The Debian package, $(BUILD_DIR)/qel_<version>_<arch>.deb.
deb: build
	@cd $(BUILD_DIR) && cpack -G DEB

# The whole show under Xvfb: frame intervals per window and a plot
# ($(BUILD_DIR)/bench-show.svg).
bench-show: build
	@python3 scripts/bench-show.py --build $(BUILD_DIR)

clean:
	rm -rf build build-debug build-asan build-fuzz
