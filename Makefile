# Top-level entry points. CMake does the building underneath.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

FUZZ_SECONDS ?= 60
FUZZ_CMAKE = cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSANITIZE=address,undefined \
	-DBUILD_FUZZ=ON -DBUILD_TESTING=OFF -DBUILD_VIEWER=OFF -DFUZZ_SECONDS=$(FUZZ_SECONDS)

.PHONY: all setup build demo test test-native test-asan test-tsan test-fuzz fuzz clean

all: build

setup:
	@sh tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	$(BUILD)/bin/ledscroll-sim --view -- "HELLO, WORLD!"

# The whole suite natively, again under AddressSanitizer with
# UndefinedBehaviorSanitizer, and the threaded parts under ThreadSanitizer;
# first each fuzz target briefly.
test: setup test-fuzz test-asan test-tsan test-native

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

clean:
	rm -rf build build-asan build-tsan build-fuzz
