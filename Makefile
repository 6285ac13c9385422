# The commands of the README: `make run`, `make test`, `make package`, `make test-asan` and
# `make test-tsan`. Each installs what is missing, configures and builds first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=


.PHONY: all deps configure build run test package test-asan test-tsan clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

run: build
	$(BUILD_DIR)/quillmere

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel 2

# The Debian package of what was just built: $(BUILD_DIR)/quillmere_<version>_<arch>.deb.
package: build
	cd $(BUILD_DIR) && cpack

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan. A
# finding ends its test; leaks are reported, except those of system libraries that we cannot
# free (tests/sanitizers/lsan.supp).
SANITIZERS := $(CURDIR)/tests/sanitizers
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0

test-asan:
	$(MAKE) build BUILD_DIR=build-asan \
		CMAKE_FLAGS="-DQUILLMERE_SANITIZE=address -DQUILLMERE_BENCHMARKS=OFF $(CMAKE_FLAGS)"
	cd build-asan && $(ASAN_ENV) ctest --output-on-failure --parallel 2

# The tests of the threads (the engine, the outputs, the players, the runner's clocks, the
# play log, the music file watch, speech, the headless player) under ThreadSanitizer, in
# build-tsan; only they are built there. tsan.supp names the system libraries whose own
# locking TSan cannot see.
TSAN_TESTS := tst_audioengine tst_mixer tst_audiooutput tst_soundserver tst_alsaoutput \
	tst_engineplayers tst_onthesecond tst_clocktick tst_compacttick tst_secondticker \
	tst_playlog tst_musicfilewatch tst_espeakspeech tst_headlessplayer
space := $(subst ,, )
# die_after_fork=0: QProcess starts the tests' sound server and its tools with a vfork-style
# clone that shares the test's memory; TSan then takes the test itself for the child of a
# threaded fork, and would end it at the next thread it starts.
TSAN_ENV := TSAN_OPTIONS="suppressions=$(SANITIZERS)/tsan.supp halt_on_error=1 \
	second_deadlock_stack=1 die_after_fork=0"

test-tsan:
	$(MAKE) configure BUILD_DIR=build-tsan \
		CMAKE_FLAGS="-DQUILLMERE_SANITIZE=thread -DQUILLMERE_BENCHMARKS=OFF $(CMAKE_FLAGS)"
	cmake --build build-tsan --target $(TSAN_TESTS)
	cd build-tsan && $(TSAN_ENV) ctest --output-on-failure --parallel 2 \
		-R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))$$'

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan
