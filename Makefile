# qel: make run | make test | make build
PRESET ?= default
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test fuzz bench bench-show clean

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

bench: build
	@bash scripts/bench.sh $(BUILD_DIR)

# The whole show under Xvfb: frame intervals per window and a plot
# ($(BUILD_DIR)/bench-show.svg).
bench-show: build
	@python3 scripts/bench-show.py --build $(BUILD_DIR)

clean:
	rm -rf build build-debug build-asan build-fuzz
