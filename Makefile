# Two commands: `make run` builds and starts Brackwin, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test bench clean

setup:
	@bash scripts/setup

build: setup
	cmake -S backend -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/brackwin

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD)/command_path_bench
	$(BUILD)/backup_bench
	BRACKWIN_COMMAND_HOST=$(BUILD)/command_host node scripts/bench-db
	BRACKWIN_COMMAND_HOST=$(BUILD)/command_host node scripts/bench-books
	$(BUILD)/qif_read_bench
	$(BUILD)/stage_bench

clean:
	rm -rf $(BUILD)
