# Thin wrapper: the build itself is described in CMake.
.PHONY: all setup build test run clean

all: build

setup:
	bash scripts/setup.sh

build: setup
	cmake --preset dev
	cmake --build --preset dev

test: setup
	bash scripts/test.sh

run: setup
	bash scripts/run.sh

clean:
	rm -rf build

# Timings against their floors (not part of the tests): see docs/performance.md.
.PHONY: bench
bench: setup
	cmake --preset bench
	cmake --build --preset bench
	build/bench/bench/qz_bench
	bash bench/startup/startup.sh build/bench
