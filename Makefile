# The two commands of the README: `make run` and `make test`. Everything else is a step
# they take. Variables for `make run`: see README.md.
BUILD    ?= build
JOBS     ?= $(shell nproc)
DEMO     ?= $(BUILD)/demo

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

.PHONY: all deps build run test clean

all: build

# Install what the build needs when it is missing (a fresh machine of the project's kind
# has it all; this keeps a bare Debian working too).
deps:
	@command -v cmake >/dev/null && command -v g++ >/dev/null && [ -f /usr/include/gtest/gtest.h ] || \
	  { echo "Installing build tools..."; apt-get update -q && apt-get install -y -q cmake g++ make libgtest-dev; }

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/localbbs --root $(DEMO) --samples demo --door $(BUILD)/kivado \
	  --name "$(NAME)" --level $(LEVEL) --user $(USERNUM) --node $(NODE) --nodes $(NODES) \
	  --seconds $(SECONDS) --term $(TERMINAL) --rows $(ROWS) --port $(PORT) \
	  $(if $(EXPIRE),--expire $(EXPIRE)) -- $(AMOUNT) $(OPTIONS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
