# The commands of the README: `make run`, `make test`, `make package`, `make fuzz`,
# `make test-asan`, `make test-asan-files` and `make test-tsan`. Each installs what is missing,
# configures and builds first.
BUILD_DIR ?= build
CMAKE_FLAGS ?=


.PHONY: all deps configure build run test package fuzz test-asan test-asan-files test-tsan clean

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

# Each libFuzzer target in fuzz/ for FUZZ_SECONDS, one after the other, in build-fuzz (clang,
# sanitizers; only the fuzz targets are built there). Each starts from its seed corpus copied
# to build-fuzz/corpus/, so what it finds does not flood fuzz/corpus/; the inputs that crash
# go to build-fuzz/crashes/. Fails when any target crashed. What the code under test prints
# (libical warns of each damaged line) is dropped; libFuzzer and the sanitizers still report.
# ASan keeps no stack of each allocation (malloc_context_size=0): its store of them slows a
# long run tenfold within minutes. A crashing input replayed alone reports them.
FUZZ_SECONDS ?= 60
FUZZ_FORMATS := schedule calendar ics playlog campus
FUZZ_DIR := build-fuzz
FUZZ_OPTIONS = -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -close_fd_mask=2

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DQUILLMERE_FUZZ=ON \
		-DQUILLMERE_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) --target fuzzers
	mkdir -p $(FUZZ_DIR)/crashes
	@failed=; for format in $(FUZZ_FORMATS); do \
		corpus=$(FUZZ_DIR)/corpus/$$format; \
		mkdir -p $$corpus && cp fuzz/corpus/$$format/* $$corpus/ && \
		echo "fuzz_$$format: $(FUZZ_SECONDS) s" && \
		ASAN_OPTIONS=malloc_context_size=0 UBSAN_OPTIONS=print_stacktrace=1 \
			nice $(FUZZ_DIR)/fuzz/fuzz_$$format $$corpus \
			-dict=fuzz/dict/$$format.dict -artifact_prefix=$(FUZZ_DIR)/crashes/$$format- \
			$(FUZZ_OPTIONS) || failed="$$failed fuzz_$$format"; \
	done; \
	if [ -n "$$failed" ]; then echo "Failed:$$failed (crashing inputs in $(FUZZ_DIR)/crashes/)"; exit 1; fi

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan. A
# finding ends its test; leaks are reported, except those of system libraries that we cannot
# free (tests/sanitizers/lsan.supp).
SANITIZERS := $(CURDIR)/tests/sanitizers
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0

ASAN_FLAGS = -DQUILLMERE_SANITIZE=address -DQUILLMERE_BENCHMARKS=OFF $(CMAKE_FLAGS)

test-asan:
	$(MAKE) build BUILD_DIR=build-asan CMAKE_FLAGS="$(ASAN_FLAGS)"
	cd build-asan && $(ASAN_ENV) ctest --output-on-failure --parallel 2

# The same for the tests of what reads and writes the programs' files (the safe save and load,
# schedules, templates, the calendar and its import, the play log, settings and autostart): the
# code that meets outside input, in a fraction of the whole suite's time. CI runs this one.
FILE_TESTS := tst_safefile tst_celltexts tst_scheduletable tst_schedulefile tst_templatestore \
	tst_schoolcalendar tst_icsimport tst_filefollower tst_playlog tst_escapedtext tst_launch \
	tst_autostart

test-asan-files:
	$(MAKE) configure BUILD_DIR=build-asan CMAKE_FLAGS="$(ASAN_FLAGS)"
	cmake --build build-asan --target $(FILE_TESTS)
	cd build-asan && $(ASAN_ENV) ctest --output-on-failure --parallel 2 \
		-R '^($(subst $(space),|,$(strip $(FILE_TESTS))))$$'

# The tests of the threads (the engine, the outputs, the players, the runner's clocks, the
# play log, the music file watch, the file followers, speech, the station, the headless
# player, the campus link and player, an alert's sound) under ThreadSanitizer, in
# build-tsan; only they are built there. tsan.supp names the system libraries whose own
# locking TSan cannot see.
TSAN_TESTS := tst_audioengine tst_mixer tst_audiooutput tst_soundserver tst_alsaoutput \
	tst_engineplayers tst_onthesecond tst_clocktick tst_compacttick tst_secondticker \
	tst_playlog tst_musicfilewatch tst_filefollower tst_templatestore tst_espeakspeech \
	tst_station tst_headlessplayer tst_everyrowaccounted tst_mqttlink tst_campusplayer \
	tst_enginealertsound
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
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) build-asan build-tsan
