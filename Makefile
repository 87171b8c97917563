# make run  - install what is missing, build, start KIVO
# make test - install what is missing, build, run the whole suite headless
# SANITIZE=1: AddressSanitizer and UndefinedBehaviorSanitizer, in a build
# folder of its own (build-san), e.g. `make test SANITIZE=1`.
# SANITIZE=thread: ThreadSanitizer, in build-tsan; any race it reports fails
# the test program (e.g. `make test SANITIZE=thread JOBS=4`).
SANITIZE ?=
ifeq ($(SANITIZE),thread)
BUILD ?= build-tsan
else ifneq ($(SANITIZE),)
BUILD ?= build-san
endif
BUILD ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: deps build run test test-fast bench install try-cloud clean format format-check lint

deps:
	@bash deps/install.sh

# `make test` builds with warnings as errors (WERROR=ON); the setting stays
# in the build folder, so switching targets rebuilds nothing.
WERROR ?=

# CMake's own report is shown only when the configuration fails, then in full.
build:
	@out=$$(cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DKIVO_WERROR=$(WERROR)) \
		$(if $(SANITIZE),-DKIVO_SANITIZE=$(if $(filter thread,$(SANITIZE)),thread,ON)) 2>&1) || \
		{ printf '%s\n' "$$out"; exit 1; }
	@cmake --build $(BUILD) -j $(JOBS)

run: deps build
	./$(BUILD)/kivo

test: WERROR = ON
test: deps build
	@bash tests/scripts/run-tests.sh $(BUILD)

# The quick set: no media pipelines, no display-heavy tests.
test-fast: build
	@KIVO_TEST_LABEL=fast bash tests/scripts/run-tests.sh $(BUILD)

# The program, its data and the desktop entry, under ~/.local for a user
# without root (PREFIX=/somewhere to choose).
PREFIX ?=
install: deps build
	@cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

# Sign-in, upload and share link against the stand-in backend on 127.0.0.1.
try-cloud: build
	@bash tests/scripts/try-cloud.sh $(BUILD)

bench: deps build
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@bash bench/run.sh $(BUILD)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# clang-format over every tracked source, changing nothing; fails naming the
# files that differ. Takes seconds: CI runs it beside the suite.
format-check:
	@log=$$(mktemp); trap 'rm -f $$log' EXIT; \
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror 2>$$log && exit 0; \
	grep -E ': (warning|error): ' $$log | cut -d: -f1 | sort -u | sed 's/$$/: not formatted (make format)/'; \
	echo "clang-format: $$(grep -E ': (warning|error): ' $$log | cut -d: -f1 | sort -u | wc -l) file(s) differ"; exit 1

# clang-tidy (.clang-tidy) over every source of ours in the compile database,
# each finding once, then the format check; fails on any finding. Builds
# first when the database doesn't list the sources yet: tidy needs the
# generated headers too. It reads a copy of the database without the options
# only GCC knows, which a build in the meantime leaves alone. Not part of
# `make test`.
GCC_ONLY := -Wno-subobject-linkage -fno-tree-loop-distribute-patterns
lint:
	@grep -qs '/src/main.cpp"' $(BUILD)/compile_commands.json || $(MAKE) --no-print-directory build
	@mkdir -p $(BUILD)/lint && sed -E 's/ ($(subst $(eval) ,|,$(GCC_ONLY)))( |")/\2/g' \
		$(BUILD)/compile_commands.json >$(BUILD)/lint/compile_commands.json
	@log=$$(mktemp); trap 'rm -f $$log' EXIT; tidy=0; format=0; \
	run-clang-tidy -p $(BUILD)/lint -j $(JOBS) -quiet -extra-arg=-Wno-unknown-warning-option '^$(CURDIR)/(src|tests|bench)/' >$$log 2>&1 || tidy=1; \
	sed 's/\x1b\[[0-9;]*m//g' $$log | grep -E ': (warning|error): |^Error while processing' | awk '!seen[$$0]++'; \
	[ $$tidy = 0 ] || echo "clang-tidy: findings above"; \
	$(MAKE) --no-print-directory format-check || format=1; \
	[ $$tidy = 0 ] && [ $$format = 0 ]

clean:
	rm -rf $(BUILD)
