// Loaded before every test file. Timeouts here are patience, not measurements:
// a loaded machine (or a 2-core one running the whole suite) must not turn a
// slow render or a slow child process into a failure. Speed is checked by the
// benchmarks.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 10_000 });
