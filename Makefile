# A thin layer over CMake: the commands the README names.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all build run run-okno stop install deb test bench soak fuzz test-asan test-tsan clean
PREFIX ?= /usr/local

all: build

build:
	scripts/deps.sh build
	cmake -S . -B $(BUILD) -DMOBICZAT_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Starts our own server on this machine with the demo accounts (unless one answers), then
# Mobiczat in this terminal; the server stays up afterwards until `make stop`.
run: build
	scripts/run.sh $(BUILD)

# The same in a desktop window that shows the handheld's screen (mobiczat-okno).
run-okno: build
	scripts/run.sh $(BUILD) --okno

stop:
	scripts/run.sh --stop

# Installs the three programs, their man pages, the docs and the server's unit under PREFIX
# (DESTDIR is honoured for staging).
install:
	scripts/deps.sh build
	cmake -S . -B $(BUILD) -DMOBICZAT_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake --install $(BUILD)

# The Debian packages mobiczat, mobiczat-okno and mobiczat-server, built from a copy of the tree in
# build-deb/ and checked (lintian, their contents, the programs run from them); the .deb
# files are put here.
deb:
	scripts/deps.sh deb
	JOBS=$(JOBS) scripts/deb.sh

test:
	scripts/deps.sh test
	cmake -S . -B $(BUILD)-test -DMOBICZAT_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD)-test -j $(JOBS)
	cd $(BUILD)-test && ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DMOBICZAT_SANITIZE=address,undefined"

test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DMOBICZAT_SANITIZE=thread"

bench:
	scripts/deps.sh bench
	cmake -S . -B $(BUILD)-bench -DMOBICZAT_TESTS=OFF -DMOBICZAT_BENCH=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	$(BUILD)-bench/bench/mobiczat_bench

# The server's promises about messages over MINUTES minutes of chatting through the real
# program while it is killed, stopped, reloaded, paused and has readers cut (not part of test).
MINUTES ?= 2
soak:
	scripts/deps.sh test
	cmake -S . -B $(BUILD)-soak -DMOBICZAT_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD)-soak -j $(JOBS) --target soak_server
	MINUTES=$(MINUTES) $(BUILD)-soak/tests/soak_server

fuzz:
	scripts/deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DMOBICZAT_TESTS=OFF -DMOBICZAT_FUZZ=ON -DMOBICZAT_SANITIZE=address,undefined >/dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	scripts/fuzz.sh $(BUILD)-fuzz

clean:
	rm -rf $(BUILD) $(BUILD)-test $(BUILD)-bench $(BUILD)-soak $(BUILD)-fuzz build-asan build-asan-test build-tsan build-tsan-test build-deb
