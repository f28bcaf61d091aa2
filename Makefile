# Top-level entry points. CMake does the building underneath, with Ninja for
# a new build tree: compiler diagnostics and progress, no directory chatter
# (a tree made before keeps the generator it has).
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
export CMAKE_GENERATOR ?= Ninja

# The cross builds, by Debian architecture: ARM64, and 32-bit ARMv7
# hard-float. Each has its toolchain file cmake/TRIPLET.cmake, its package
# list tools/debian-packages-ARCH.txt and its tree BUILD_ARCH.
CROSS = arm64 armhf
TRIPLET_arm64 = aarch64-linux-gnu
TRIPLET_armhf = arm-linux-gnueabihf
BUILD_ARM64 ?= build-arm64
BUILD_ARMHF ?= build-armhf
BUILD_arm64 = $(BUILD_ARM64)
BUILD_armhf = $(BUILD_ARMHF)

# The packaged arm64 and armhf ledscroll and gvn on Debian's own kernel of
# each architecture under QEMU (gpio-sim, spi-gpio with spidev, i2c-stub),
# compared with ledscroll-sim case by case. Downloads and modules are kept
# in $(BUILD)/kernel/; KERNEL_CASE=PATTERN runs only those cases.
KERNEL_CASE ?= *

# The Debian packages: this machine's architecture, and each cross one.
HOST_ARCH := $(shell dpkg --print-architecture)
PACKAGE_ARCHS = $(HOST_ARCH) $(filter-out $(HOST_ARCH),$(CROSS))
DEB_WORK = build-deb

# The sanitized tree, as make test-asan and make test-stress build it.
ASAN_CMAKE = cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=address,undefined -DBUILD_VIEWER=ON

FUZZ_SECONDS ?= 60
FUZZ_CMAKE = cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address,undefined \
	-DBUILD_FUZZ=ON -DBUILD_TESTING=OFF -DBUILD_VIEWER=OFF -DFUZZ_SECONDS=$(FUZZ_SECONDS)

.PHONY: all setup setup-demo setup-cross build demo readme-gif test test-native test-asan test-tsan test-fuzz fuzz \
	test-stress test-kernel \
	$(CROSS) $(addprefix setup-,$(CROSS)) $(addprefix test-,$(CROSS)) package test-package \
	test-install test-reproducible bench clean

all: build

setup:
	@sh tools/setup.sh
# Only what the terminal demo builds with.
setup-demo:
	@sh tools/setup.sh --demo

# Also the packages of one cross build (its multiarch Qt among them), or of
# all of them in one apt plan.
$(addprefix setup-,$(CROSS)): setup-%:
	@sh tools/setup.sh --$*
setup-cross:
	@sh tools/setup.sh $(addprefix --,$(CROSS))

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_VIEWER=ON -DBUILD_TESTING=ON -DREQUIRE_ALL=ON \
		$(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The terminal demo needs ledscroll-sim alone (and ledscroll is as cheap): a
# tree not configured yet is set up without the viewer and the tests, which
# make build turns on later.
demo: setup-demo
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DBUILD_VIEWER=OFF -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target ledscroll-sim ledscroll
	$(BUILD)/bin/ledscroll-sim --view -- "HELLO, WORLD!"

# The README's picture of the panel, from ledscroll-sim on the virtual clock.
# The pictures of "Which way are my modules?": "Hey!" on a panel wired one
# way, the command left at its default configuration.
WIRED_GIFS = rotation90:--module-rotation=90 rotation180:--module-rotation=180 \
	rotation270:--module-rotation=270 mirror:--module-mirror=yes input-left:--chain-input=left \
	upside-down:--panel-rotation=180
readme-gif: build
	$(BUILD)/bin/ledscroll-sim --fast --no-view --gif docs/hello.gif -- "HELLO, WORLD!" 1
	@: >$(BUILD)/no-configuration.conf
	@for wired in $(WIRED_GIFS); do \
		LEDSCROLL_CONFIG=$(BUILD)/no-configuration.conf $(BUILD)/bin/ledscroll-sim --fast --no-view \
			--gif docs/wired-$${wired%%:*}.gif $${wired#*:} -- "Hey!" 1 >/dev/null || exit 1; \
	done

# Each fuzz target briefly, the whole suite under AddressSanitizer with
# UndefinedBehaviorSanitizer, the threaded parts under ThreadSanitizer, the
# cross builds under emulation, the Debian packages (checked, installed in a
# throw-away root, built again and compared), and last natively (its CTest
# summary ends the output).
test: setup setup-cross test-fuzz test-asan test-tsan $(addprefix test-,$(CROSS)) test-package \
	test-install test-reproducible test-kernel test-native

test-native: build
	cd $(BUILD) && ctest --output-on-failure --timeout 600 -j $(JOBS)

test-asan: setup
	@$(ASAN_CMAKE) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure --timeout 600 -j $(JOBS)

test-tsan: setup
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=thread -DBUILD_VIEWER=OFF >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure --timeout 600 -j $(JOBS) -L threads

# The tests that run programs on the real clock (label realclock) of the
# plain and the sanitized tree, and the program runs of the packages dist/
# holds (make package makes them), STRESS_ROUNDS times in a row, every core
# kept busy by stress-ng meanwhile; not part of make test.
STRESS_ROUNDS ?= 10
test-stress: build
	@$(ASAN_CMAKE) >/dev/null
	cmake --build build-asan -j $(JOBS)
	@sh tools/stress-test.sh $(STRESS_ROUNDS) $(JOBS) $(BUILD) build-asan -- dist $(PACKAGE_ARCHS)

# The fuzz targets (clang's libFuzzer, with ASan and UBSan): a few seconds
# each in `make test`, FUZZ_SECONDS each in `make fuzz`. Their seeds are in
# fuzz/seeds/NAME/, what they find in build-fuzz/fuzz/corpus/NAME/.
test-fuzz: setup
	@$(FUZZ_CMAKE) >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && ctest --output-on-failure -j $(JOBS)

fuzz: setup
	@$(FUZZ_CMAKE) >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	cmake --build build-fuzz --target fuzz

# Cross build for the boards (make arm64, make armhf); its programs run here
# under qemu-user.
$(CROSS): %: setup-%
	@cmake -S . -B $(BUILD_$*) --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/$(TRIPLET_$*).cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DNATIVE_SIM=$(CURDIR)/$(BUILD)/bin/ledscroll-sim \
		$(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD_$*) -j $(JOBS)

# The whole suite as the architecture's code under qemu-user, and its
# ledscroll-sim against the native one.
$(addprefix test-,$(CROSS)): test-%: build %
	cd $(BUILD_$*) && ctest --output-on-failure --timeout 600 -j $(JOBS)

test-kernel: build package
	@bash tests/kernel/run.sh --case '$(KERNEL_CASE)' $(BUILD) dist $(CROSS)

# Debian packages into dist/: ledscroll, ledscroll-sim and marqueeview for
# each of PACKAGE_ARCHS, and vboard for amd64, with dpkg-buildpackage from
# debian/ (each in a copy of the tree under build-deb/, with its log there).
package: setup setup-cross
	@rm -f dist/*.deb
	@JOBS=$(JOBS) sh tools/build-debs.sh -w $(DEB_WORK) dist $(PACKAGE_ARCHS)

# lintian, the control fields and contents, and each program run from its
# unpacked package (the cross ones under qemu-user).
test-package: package
	@sh tests/package/check-debs.sh dist $(DEB_WORK) $(PACKAGE_ARCHS)

# The native packages installed, run and purged in a throw-away Debian 12
# and a Debian 13 root, and make demo run in each of them afterwards.
test-install: package
	@JOBS=$(JOBS) sh tests/package/install-test.sh dist $(DEB_WORK)/install-test

# Every package built a second time, in another directory, byte for byte the
# same as the first.
test-reproducible: package
	@JOBS=$(JOBS) sh tests/package/reproducible.sh dist $(DEB_WORK)-again $(PACKAGE_ARCHS)

# Benchmarks and instruction counts of the scroller, and the viewer's
# start-up and memory (when the viewer is built), in a Release build of
# their own. Figures go to bench/results/figures.md; a benchmark that cannot
# set up or run stops it with its lines, before any figure.
BENCH_BUILD ?= build-bench
BENCH_TYPE ?= Release
bench: setup
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=$(BENCH_TYPE) -DBUILD_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	sh bench/run.sh $(BENCH_BUILD) bench/results

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz $(foreach arch,$(CROSS),$(BUILD_$(arch))) dist \
		$(DEB_WORK) $(DEB_WORK)-again $(BENCH_BUILD)
