// Set-up of every Vitest file: Testing Library's find and wait helpers give a
// screen 5 s instead of 1 s, as a shared or 2-core machine can be slow to boot a
// shell on a real database; a screen that never comes still fails.
import { configure } from "@testing-library/dom";

configure({ asyncUtilTimeout: 5000 });
