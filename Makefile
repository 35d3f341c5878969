# Thin wrapper: the build itself is described in CMake. Each target first
# installs the Debian packages it needs (scripts/setup.sh).
.PHONY: all setup build test run package bench clean

all: build

setup:
	bash scripts/setup.sh test

build:
	bash scripts/setup.sh test
	cmake --preset dev
	cmake --build --preset dev

test:
	bash scripts/setup.sh test
	bash scripts/test.sh

run:
	bash scripts/setup.sh run
	bash scripts/run.sh

# The Debian package and the Windows zip, in build/package/.
package:
	bash scripts/setup.sh package
	bash scripts/package.sh

clean:
	rm -rf build

# Timings against their floors (not part of the tests), written into
# docs/performance.md (scripts/bench_figures.py).
bench:
	bash scripts/setup.sh bench
	cmake --preset bench
	cmake --build --preset bench
	bash -o pipefail -c 'build/bench/bench/qz_bench | tee build/bench/figures.txt'
	bash -o pipefail -c 'bash bench/startup/startup.sh build/bench | tee -a build/bench/figures.txt'
	python3 scripts/bench_figures.py build/bench/figures.txt docs/performance.md
