// The interface timing benchmark: drives the rendered application as a user
// would (clicks and typing found by CSS selectors), waits frame by frame for
// the screen to show what it should, and reports the times through
// `bench_report`, which ends the program. It changes data: the edit phase saves
// new payment amounts on rows of the first account's register. A failure keeps
// the figures so far and is reported too, with status 1.
import { errorText } from "../../core/desktop";
import { flushPerfLog, perfMark } from "../../core/perf";
import { oneDecimal, stats } from "../../diagnostics/benchParams";
import { sendBenchReport } from "../../diagnostics/importBench";
import { rowHeight, overscan } from "../register/useRowWindow";

const rowSel = ".register .rows > .grid.row";
const accountButtons = ".sidebar nav.accounts section button";
const viewButtons = ".sidebar nav.views button";
const defaultTimeout = 30_000;
const longTimeout = 60_000;
const filterWords = ["Safeway", "Shell", "Amazon", "Netflix", "Costco"];

interface Screen {
  name: string;
  /** The sidebar view button's text starts with this; none: the first account button. */
  view?: string;
  openWhen: () => boolean;
}

const $ = (sel: string) => document.querySelector<HTMLElement>(sel);
const $$ = (sel: string) => [...document.querySelectorAll<HTMLElement>(sel)];
const rowExists = () => $(rowSel) !== null;
const pageHeading = () => $("main .page h1") !== null;

const screens: Screen[] = [
  { name: "register", openWhen: rowExists },
  { name: "reports", view: "Reports", openWhen: () => $("main .page .scroll") !== null },
  { name: "portfolio", view: "Portfolio", openWhen: pageHeading },
  { name: "bills", view: "Bills", openWhen: pageHeading },
  { name: "categories", view: "Categories", openWhen: pageHeading },
  { name: "import", view: "Import", openWhen: pageHeading },
  { name: "settings", view: "Settings", openWhen: pageHeading },
];

function viewButton(label: string): HTMLElement | null {
  return $$(viewButtons).find((b) => (b.textContent ?? "").startsWith(label)) ?? null;
}

function nextFrame(): Promise<number> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
}

function typeInto(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

function pressEnter(el: HTMLElement): void {
  el.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
}

function must<T>(value: T | null | undefined, what: string): T {
  if (value === null || value === undefined) throw new Error(`ui-bench: no ${what}`);
  return value;
}

export interface UiBenchResult {
  [key: string]: unknown;
  error?: string;
  partial?: Record<string, unknown>;
}

class Run {
  phase = "";
  readonly result: UiBenchResult = {};

  /**
   * Checks `cond` in each frame's callback, which runs before that frame's paint; answers the time once
   * the first frame in which it holds is painted (a task queued from the callback runs after the paint).
   */
  waitFor(cond: () => boolean, timeout = defaultTimeout): Promise<number> {
    const start = performance.now();
    return new Promise((resolve, reject) => {
      const check = () => {
        if (cond()) setTimeout(() => resolve(performance.now()), 0);
        else if (performance.now() - start > timeout) reject(new Error(this.timeoutText()));
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
  }

  /**
   * Waits a moment that moves through a frame's length, so that a timed action lands anywhere
   * between two frames (as a user's key does) rather than just after a paint, where waitFor leaves it.
   */
  async anyMoment(): Promise<void> {
    this.moments = (this.moments + 7) % 17;
    await new Promise((resolve) => setTimeout(resolve, this.moments));
  }
  private moments = 0;

  must<T>(value: T | null | undefined, what: string): T {
    if (value === null || value === undefined) throw new Error(`ui-bench: no ${what} at ${this.phase}; ${this.state()}`);
    return value;
  }

  state(): string {
    const editing = $$(".register .editing").map((e) => e.className).join("|");
    const active = document.activeElement?.tagName ?? "";
    return `sel=${$$(`${rowSel}.sel`).length} editing=${editing} rows=${$$(rowSel).length} active=${active}`;
  }

  timeoutText(): string {
    return `ui-bench timeout at ${this.phase}; ${this.state()}`;
  }

  async openFirstAccount(): Promise<void> {
    must($(accountButtons), "account button").click();
    await this.waitFor(rowExists);
  }

  // Settings is where every other screen is left for; a build without that screen leaves through the first other view.
  awayButton(from: string): HTMLElement | null {
    return viewButton("Settings") ?? $$(viewButtons).find((b) => from === "" || !(b.textContent ?? "").startsWith(from)) ?? null;
  }

  async screensPhase(rounds: number): Promise<void> {
    const samples = new Map<string, number[]>();
    const present = screens.filter((s) => !s.view || viewButton(s.view));
    for (let r = 0; r < rounds; r++) {
      for (const screen of present) {
        this.phase = `away-from-${screen.name}`;
        if (screen.name === "settings") {
          await this.openFirstAccount();
        } else {
          must(this.awayButton(screen.view ?? ""), "view to leave through").click();
          await this.waitFor(() => pageHeading() && $(".register") === null);
        }
        this.phase = `open-${screen.name}`;
        const control = screen.view ? viewButton(screen.view) : $(accountButtons);
        await this.anyMoment();
        const t0 = performance.now();
        must(control, `button of ${screen.name}`).click();
        const t = await this.waitFor(screen.openWhen);
        samples.set(screen.name, [...(samples.get(screen.name) ?? []), t - t0]);
      }
    }
    await this.openFirstAccount();
    this.result.screen_open_ms = Object.fromEntries(present.map((s) => [s.name, stats(samples.get(s.name) ?? [])]));
    const missing = screens.filter((s) => !present.includes(s)).map((s) => s.name);
    if (missing.length > 0) this.result.screens_not_built = missing;
  }

  async scrollPhase(rounds: number): Promise<void> {
    this.phase = "scroll";
    const list = must($(".register .rows"), "register rows");
    const samples: number[] = [];
    for (let i = 0; i < rounds * 20; i++) {
      const target = Math.floor((((i * 7919) % 1000) / 1000) * (list.scrollHeight - list.clientHeight));
      await this.anyMoment();
      const t0 = performance.now();
      list.scrollTop = target;
      const k = Math.floor(list.scrollTop / rowHeight);
      await this.waitFor(() => {
        const spacer = list.firstElementChild as HTMLElement | null;
        const top = spacer ? parseFloat(spacer.style.height) || 0 : 0;
        return rowExists() && Math.abs(top / rowHeight - Math.max(0, k - overscan)) <= 1;
      });
      samples.push(performance.now() - t0);
    }
    this.result.scroll_ms = stats(samples);
  }

  async filterPhase(rounds: number): Promise<void> {
    this.phase = "filter";
    const list = must($(".register .rows"), "register rows");
    const input = must(document.querySelector<HTMLInputElement>(".register input.search"), "search field");
    const matches = (prefix: string) => {
      if ($(".register .rows .empty")) return true;
      const rows = $$(rowSel);
      return rows.length > 0 && rows.every((r) => (r.textContent ?? "").toLowerCase().includes(prefix));
    };
    const first: number[] = [], next: number[] = [], complete: number[] = [], clear: number[] = [];
    for (let i = 0; i < rounds; i++) {
      const word = filterWords[i % filterWords.length]!.toLowerCase();
      let wordStart = 0;
      for (let p = 1; p <= 4; p++) {
        await this.anyMoment();
        const t0 = performance.now();
        if (p === 1) wordStart = t0;
        const prefix = word.slice(0, p);
        typeInto(input, prefix);
        const t = await this.waitFor(() => matches(prefix));
        (p === 1 ? first : next).push(t - t0);
      }
      this.phase = "filter-complete";
      const prefix = word.slice(0, 4);
      const done = await this.waitFor(() => list.dataset.full === "1" && matches(prefix), longTimeout);
      complete.push(done - wordStart);
      this.phase = "filter-clear";
      await this.anyMoment();
      const t0 = performance.now();
      typeInto(input, "");
      const t = await this.waitFor(() => list.dataset.full === "0" && rowExists());
      clear.push(t - t0);
      this.phase = "filter";
    }
    this.result.filter_complete_ms = stats(complete);
    this.result.filter_first_key_ms = stats(first);
    this.result.filter_next_keys_ms = stats(next);
    this.result.filter_clear_ms = stats(clear);
    (document.activeElement as HTMLElement | null)?.blur();
    await this.waitFor(() => list.dataset.full === "0" && rowExists());
  }

  async editPhase(rounds: number): Promise<void> {
    this.phase = "edit";
    const open: number[] = [], save: number[] = [];
    for (let y = 0; y < rounds * 2; y++) {
      const list = must($(".register .rows"), "register rows");
      list.scrollTop = list.scrollHeight;
      await this.waitFor(rowExists);
      for (let f = 0; f < 4; f++) await nextFrame();
      const rows = $$(rowSel);
      const g = Math.max(0, rows.length - 15 - (y % 10));
      const text = must(rows[g], "row to edit").textContent;
      rows[g]!.click();
      await this.waitFor(() => $(`${rowSel}.sel`) !== null);
      await this.anyMoment();
      const t0 = performance.now();
      must($$(rowSel).find((r) => r.textContent === text) ?? $(`${rowSel}.sel`), "selected row").click();
      this.phase = "edit-open";
      const field = (label: string) => document.querySelector<HTMLInputElement>(`.register .rows .editing input[aria-label="${label}"]`);
      open.push((await this.waitFor(() => field("Payment") !== null)) - t0);
      const amount = `9${String(y % 100).padStart(2, "0")}.37`;
      typeInto(this.must(field("Payment"), "Payment field"), amount);
      typeInto(this.must(field("Deposit"), "Deposit field"), "");
      const paymentInput = this.must(field("Payment"), "Payment field");
      typeInto(paymentInput, amount);
      await this.anyMoment();
      const t1 = performance.now();
      pressEnter(paymentInput);
      this.phase = "edit-save";
      save.push(
        (await this.waitFor(() => $(".register .rows .editing") === null && ($$(rowSel)[g]?.textContent ?? "").includes(amount))) - t1,
      );
      this.phase = "edit";
    }
    this.result.edit_open_ms = stats(open);
    this.result.edit_save_ms = stats(save);
  }
}

/** Runs the benchmark (an empty variant runs every phase, any other only the edit phase) and reports; never rejects. */
export async function runUiBench(rounds: number, variant: string): Promise<void> {
  const run = new Run();
  let failed = false;
  try {
    run.result.app_open_to_register_ms = oneDecimal(await run.waitFor(rowExists, longTimeout));
    perfMark("ui_bench_start");
    if (variant === "") {
      await run.screensPhase(rounds);
      await run.scrollPhase(rounds);
      await run.filterPhase(rounds);
    }
    await run.editPhase(rounds);
    perfMark("ui_bench_end");
  } catch (e) {
    failed = true;
    run.result.error = e instanceof Error ? e.message : errorText(e);
    run.result.partial = { ...run.result };
  }
  try {
    await flushPerfLog("ui_bench");
  } catch {
    // The marks are a diagnostic; the report matters.
  }
  try {
    await sendBenchReport({ ui_bench: run.result }, failed);
  } catch {
    // The program could not be told; nothing more to do from here.
  }
}

