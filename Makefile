# The two commands of the README: `make run` and `make test`. Everything else is a step
# they take. Variables for `make run`: see README.md.
BUILD    ?= build
JOBS     ?= $(shell nproc)
DEMO     ?= $(BUILD)/demo
PREFIX   ?= /sbbs/xtrn/kivado
DESTDIR  ?=

NAME     ?= Demo Caller
LEVEL    ?= 50
USERNUM  ?= 1
NODE     ?= 1
NODES    ?= 4
SECONDS  ?= 3600
TERMINAL ?= Y
ROWS     ?= 24
EXPIRE   ?=
PORT     ?= 0
AMOUNT   ?= 15
OPTIONS  ?=

.PHONY: all deps testdeps build run test install clean

all: build

# Install what the build needs when it is missing (a fresh machine of the project's kind
# has it all; this keeps a bare Debian working too). The programs need a C++20 compiler
# and CMake, and kivado-check zlib's header and library (for gzip rotations of the log);
# GoogleTest is for `make test` alone (testdeps).
deps:
	@command -v cmake >/dev/null && command -v g++ >/dev/null || \
	  $(call aptget,cmake g++ make,Building Kivado needs CMake 3.20 or newer and g++ (C++20))
	@printf '#include <zlib.h>\nint main() { return zlibVersion() == 0; }\n' | \
	  g++ -x c++ - -o /dev/null -lz >/dev/null 2>&1 || \
	  $(call aptget,zlib1g-dev,kivado-check needs zlib to read compressed logs)

testdeps: $(BUILD)/CMakeCache.txt
	@grep -q '^KIVADO_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt || \
	  { $(call aptget,libgtest-dev,The tests need GoogleTest) && cmake -S . -B $(BUILD) >/dev/null && \
	    grep -q '^KIVADO_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt || \
	    { echo "CMake still finds no GoogleTest: see the warning of 'cmake -S . -B $(BUILD)'" >&2; exit 1; }; }

# $(call aptget,packages,what for): apt-get them as root; as anyone else say what is
# needed and fail, rather than run into apt's lock.
aptget = if [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    echo "Installing $(1)..." && apt-get update -q && apt-get install -y -q $(1); \
	  else \
	    echo "$(2): install the packages $(1) (Debian, as root: apt-get install $(1)), then run make again." >&2; \
	    exit 1; \
	  fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	@grep -q '^KIVADO_HAVE_TESTS:INTERNAL=ON' $(BUILD)/CMakeCache.txt || \
	  echo "Built the programs without the tests: GoogleTest is missing (as root: apt-get install libgtest-dev; or make test)."

# Only what it runs: the first `make run` builds no test.
run: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kivado localbbs
	@$(BUILD)/localbbs --root $(DEMO) --samples demo --door $(BUILD)/kivado \
	  --name "$(NAME)" --level $(LEVEL) --user $(USERNUM) --node $(NODE) --nodes $(NODES) \
	  --seconds $(SECONDS) --term $(TERMINAL) --rows $(ROWS) --port $(PORT) \
	  $(if $(EXPIRE),--expire $(EXPIRE)) -- $(AMOUNT) $(OPTIONS)

test: testdeps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The door into its directory (PREFIX, below DESTDIR when given): programs, install-xtrn.ini
# and the guide replaced, the starter files only where you have none (see docs/sysop.md).
install: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target kivado kivado-check
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD)
