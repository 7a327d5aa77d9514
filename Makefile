# Two commands: `make run` builds and starts Brackwin, `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# The page's benchmarks (bench/<name>.bench.ts), each run by `scripts/bench <name>`.
PAGE_BENCHES = db books reports planning import quicken demo investments

.PHONY: setup build run test fuzz bench measure-shell measure-loan measure-edit clean

setup:
	@bash scripts/setup

build: setup
	cmake -S backend -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRACKWIN_FUZZ_JOBS=$(JOBS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/brackwin

test: build
	bash scripts/run-tests $(BUILD) $(JOBS)

# The libFuzzer targets, longer than the brief run of `make test` (FUZZ_SECONDS each, default 600).
fuzz: setup
	JOBS=$(JOBS) bash scripts/fuzz long $(CURDIR)/$(BUILD)/fuzz $(FUZZ_SECONDS)

bench: build
	$(BUILD)/command_path_bench
	$(BUILD)/backup_bench
	for bench in $(PAGE_BENCHES); do BRACKWIN_COMMAND_HOST=$(BUILD)/command_host node scripts/bench $$bench || exit 1; done
	$(BUILD)/qif_read_bench
	$(BUILD)/stage_bench
	$(BUILD)/commit_bench

# Start to the first painted rows of the real program on 100, 10,000 and 1,000,000 transactions,
# search on the largest, and keystroke-to-paint in a 100,000-row register (needs a virtual display and chromium);
# browser mode's start on demo data to its first painted screen.
measure-shell: build
	BRACKWIN_COMMAND_HOST=$(BUILD)/command_host node e2e/measure.mjs $(BUILD)/brackwin
	node e2e/measure-demo.mjs

# Keystroke to screen on the loan screen at 360 and 5,200 payments: in headless chromium (its input-latency
# trace), and in the real window under Xvfb (keys through XTest, the screen polled) beside a bare text field in
# a bare WebKit window; with the core count and the load.
measure-loan: build
	node e2e/measure-loan.mjs
	backend/tests/e2e/measure_window_loan.sh $(BUILD)/window_tool $(BUILD)/a11y_tool $(BUILD)/key_latency \
		$(BUILD)/bare_webview $(BUILD)/brackwin

# A register edit on 1,000,000 rows in the real window under Xvfb: Return to the editor on screen and Return
# to the saved row on screen (keys through XTest, the screen polled), beside a bare text field in a bare WebKit
# window; further builds given as MEASURE_OLDER (programs) take turns with this one; the core count and the load.
measure-edit: build
	backend/tests/e2e/measure_window_edit.sh $(BUILD)/window_tool $(BUILD)/a11y_tool $(BUILD)/edit_latency \
		$(BUILD)/key_latency $(BUILD)/bare_webview $(BUILD)/brackwin $(MEASURE_OLDER)

clean:
	rm -rf $(BUILD)
