# Top-level entry points. CMake does the building underneath.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_ARM64 ?= build-arm64
CMAKE_FLAGS ?=

FUZZ_SECONDS ?= 60
FUZZ_CMAKE = cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address,undefined \
	-DBUILD_FUZZ=ON -DBUILD_TESTING=OFF -DBUILD_VIEWER=OFF -DFUZZ_SECONDS=$(FUZZ_SECONDS)

.PHONY: all setup setup-arm64 build demo test test-native test-asan test-tsan test-fuzz fuzz \
	arm64 test-arm64 package test-package bench clean

all: build

setup:
	@sh tools/setup.sh

# Also the arm64 (multiarch) packages of the cross build.
setup-arm64:
	@sh tools/setup.sh --arm64

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/bin/ledscroll-sim --view -- "HELLO, WORLD!"

# Each fuzz target briefly, the whole suite under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threaded parts under ThreadSanitizer, the
# ARM64 build under emulation, the Debian packages, and last natively (its
# CTest summary ends the output).
test: setup setup-arm64 test-fuzz test-asan test-tsan test-arm64 test-package test-native

test-native: build
	cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS)

test-asan: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBUILD_VIEWER=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure --timeout 600 -j $(JOBS)

test-tsan: setup
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread -DBUILD_VIEWER=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure --timeout 600 -j $(JOBS) -L threads

# The fuzz targets (clang's libFuzzer, with ASan and UBSan): a few seconds
# each in `make test`, FUZZ_SECONDS each in `make fuzz`.
test-fuzz: setup
	$(FUZZ_CMAKE) >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

fuzz: setup
	$(FUZZ_CMAKE) >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	cmake --build build-fuzz --target fuzz -- -s --no-print-directory

# Cross build for the ARM64 board; its programs run here under qemu-user.
arm64: setup-arm64
	cmake -S . -B $(BUILD_ARM64) --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATIVE_SIM=$(CURDIR)/$(BUILD)/bin/ledscroll-sim \
		$(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_ARM64) -j $(JOBS)

# The whole suite as ARM64 code under qemu-user, and ledscroll-sim for ARM64
# against the native one.
test-arm64: build arm64
	cd $(BUILD_ARM64) && ctest --output-on-failure --timeout 600 -j $(JOBS)

# Debian packages into dist/: ledscroll (arm64), marqueeview (arm64, amd64).
package: build arm64
	sh packaging/build-debs.sh $(BUILD) $(BUILD_ARM64) dist

# Installs each package into a scratch root and runs what it installed.
test-package: package
	sh packaging/test-debs.sh dist $(BUILD)

# Benchmarks and instruction counts of the scroller, and the viewer's
# start-up and memory (when the viewer is built), in a Release build of
# their own. Figures go to bench/results/figures.md.
BENCH_BUILD ?= build-bench
BENCH_TYPE ?= Release
bench: setup
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=$(BENCH_TYPE) -DBUILD_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	sh bench/run.sh $(BENCH_BUILD) bench/results

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz $(BUILD_ARM64) dist $(BENCH_BUILD)
