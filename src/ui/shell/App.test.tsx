// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { createAccount } from "../../books/accounts";
import type { Db } from "../../core/db/db";
import { openUiDb, renderShell } from "../../testing/ui";
import { undoRedoKey } from "./keys";
import { useAsync } from "./useAsync";
import { copyName, baseName } from "./FileMenu";
import { crashLogKey, logCrash } from "./crashLog";
import { ErrorBoundary } from "./ErrorBoundary";
import { App, defaultRoute } from "./App";
import { backupFailureText, passedOverText } from "../../core/boot";
import type { Account } from "../../books/accounts";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function accountCount(db: Db): Promise<number> {
  return (await db.get<{ n: number }>("SELECT COUNT(*) AS n FROM accounts"))!.n;
}

const key = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);

async function addAccount(name: string) {
  fireEvent.click(screen.getByRole("button", { name: "+ Add account" }));
  const dialog = await screen.findByRole("dialog", { name: "Add account" });
  fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: name } });
  fireEvent.click(within(dialog).getByRole("button", { name: "Add" }));
}

describe("the shell", () => {
  it("opens on the welcome screen, then on the register of the first account added", async () => {
    const db = await openUiDb();
    renderShell(db);
    expect(screen.getByText("Opening your data…")).toBeTruthy();
    expect(await screen.findByRole("heading", { name: "Welcome to Brackwin" })).toBeTruthy();
    await addAccount("Checking");
    expect(await screen.findByRole("heading", { level: 1, name: "Checking" })).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("undoes and redoes a labelled change from the keys, and reports an empty journal", async () => {
    const db = await openUiDb();
    renderShell(db);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    await addAccount("Checking");
    await screen.findByRole("heading", { level: 1, name: "Checking" });
    expect(await accountCount(db)).toBe(1);

    key({ key: "z", ctrlKey: true });
    expect((await screen.findByRole("status")).textContent).toBe("Undid: Add account");
    expect(await accountCount(db)).toBe(0);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });

    key({ key: "Y", ctrlKey: true });
    expect(await screen.findByText("Redid: Add account")).toBeTruthy();
    expect(await accountCount(db)).toBe(1);

    key({ key: "Z", ctrlKey: true, shiftKey: true });
    expect(await screen.findByText("Nothing to redo")).toBeTruthy();
  });

  it("shows the last notice's own text after undo, redo and undo in a quick run, and after a refusal", async () => {
    const db = await openUiDb();
    renderShell(db);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    await addAccount("Checking");
    await screen.findByRole("heading", { level: 1, name: "Checking" });
    key({ key: "z", ctrlKey: true });
    key({ key: "y", ctrlKey: true });
    key({ key: "z", ctrlKey: true });
    await waitFor(async () => expect(await accountCount(db)).toBe(0));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Undid: Add account"));
    key({ key: "z", ctrlKey: true });
    key({ key: "y", ctrlKey: true });
    await waitFor(async () => expect(await accountCount(db)).toBe(1));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Redid: Add account"));
  });

  it("keeps Ctrl+Z inside a text field for the field, and ignores Ctrl+Shift+Y", async () => {
    const db = await createdWith(["Checking"]);
    renderShell(db);
    const filter = await screen.findByPlaceholderText("Filter… (payee, category, memo, amount)");
    fireEvent.keyDown(filter, { key: "z", ctrlKey: true });
    key({ key: "y", ctrlKey: true, shiftKey: true });
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(screen.queryByRole("status")).toBeNull();
    expect(await accountCount(db)).toBe(1);
  });

  it("shows a failed change's text, writes nothing and raises no version", async () => {
    const db = await createdWith(["Checking"]);
    renderShell(db);
    await screen.findByRole("heading", { level: 1, name: "Checking" });
    await addAccount("checking");
    expect((await screen.findByRole("status")).textContent).toBe('An account named "Checking" already exists');
    expect(screen.getByRole("dialog", { name: "Add account" })).toBeTruthy();
    expect(await accountCount(db)).toBe(1);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "  " } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(await screen.findByText("Name is required")).toBeTruthy();
  });

  it("leaves no notice timer running once the shell is gone", async () => {
    const db = await openUiDb();
    const { unmount } = renderShell(db);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    key({ key: "z", ctrlKey: true });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByRole("status").textContent).toBe("Nothing to undo");
    const before = vi.getTimerCount();
    unmount();
    expect(vi.getTimerCount()).toBe(before - 1);
  });

  it("keeps a notice 6 seconds; a newer one replaces it for its own 6 seconds, the same text does not", async () => {
    const db = await openUiDb();
    renderShell(db);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const settle = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
    const toast = () => screen.queryByRole("status")?.textContent ?? null;

    key({ key: "z", ctrlKey: true });
    await settle(0);
    expect(toast()).toBe("Nothing to undo");
    await settle(4000);
    key({ key: "y", ctrlKey: true });
    await settle(0);
    expect(toast()).toBe("Nothing to redo");
    await settle(2500); // the first notice's timer has run: the newer text stays
    expect(toast()).toBe("Nothing to redo");
    await settle(3600);
    expect(toast()).toBeNull();

    key({ key: "z", ctrlKey: true });
    await settle(4000);
    key({ key: "z", ctrlKey: true });
    await settle(2100); // the same text is cleared by the first notice's timer
    expect(toast()).toBeNull();

    key({ key: "z", ctrlKey: true });
    await settle(10);
    fireEvent.click(screen.getByRole("status"));
    expect(toast()).toBeNull();
  });

  it("says on screen what the boot could not do (a recent file passed over, today's backup), and nothing when all went well", async () => {
    const db = await openUiDb();
    for (const said of [
      backupFailureText("Not a directory"),
      passedOverText("/tmp/books.varnel.backups/kept.varnel", "That file is in the backups folder of /tmp/books.varnel."),
    ]) {
      const { unmount } = render(<App db={db} dbPath="/tmp/books.varnel" bootNotice={Promise.resolve(said)} />);
      expect((await screen.findByRole("status")).textContent).toBe(said);
      unmount();
    }
    render(<App db={db} dbPath="/tmp/books.varnel" bootNotice={Promise.resolve(null)} />);
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("offers undo and redo with their labels in the File menu, and the current file", async () => {
    const db = await openUiDb();
    renderShell(db, "/home/me/Budget 2024.sqlite3");
    await screen.findByRole("heading", { name: "Welcome to Brackwin" });
    await addAccount("Savings");
    await screen.findByRole("heading", { level: 1, name: "Savings" });
    fireEvent.click(screen.getByRole("button", { name: "File menu" }));
    const menu = await screen.findByRole("menu");
    const undo = await within(menu).findByRole("menuitem", { name: /Undo Add account/ });
    expect(within(menu).getByRole("menuitem", { name: /^Redo/ }).hasAttribute("disabled")).toBe(true);
    expect(within(menu).getByText("File commands need the desktop app")).toBeTruthy();
    expect(within(menu).getByText("Current: Budget 2024.sqlite3")).toBeTruthy();
    fireEvent.click(undo);
    expect(await screen.findByText("Undid: Add account")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "File menu" }));
    expect(await within(await screen.findByRole("menu")).findByRole("menuitem", { name: /Redo Add account/ })).toBeTruthy();
  });
});

async function createdWith(names: string[]): Promise<Db> {
  const db = await openUiDb();
  for (const name of names) await createAccount(db, { name, type: "checking" });
  return db;
}

describe("undo and redo keys", () => {
  const field = (type = "text") => Object.assign(document.createElement("input"), { type });
  const editable = () => {
    const div = document.createElement("div");
    div.contentEditable = "true";
    const inner = document.createElement("span");
    div.append(inner);
    document.body.append(div);
    return inner;
  };
  it.each([
    ["Ctrl+Z", { key: "z", ctrlKey: true }, "undo"],
    ["Meta+Z", { key: "z", metaKey: true }, "undo"],
    ["Ctrl+Shift+Z", { key: "Z", ctrlKey: true, shiftKey: true }, "redo"],
    ["Ctrl+Y", { key: "y", ctrlKey: true }, "redo"],
    ["Ctrl+Shift+Y", { key: "Y", ctrlKey: true, shiftKey: true }, null],
    ["Z alone", { key: "z" }, null],
    ["Ctrl+Z in a field", { key: "z", ctrlKey: true, target: field() }, null],
    ["Ctrl+Z on a tick box", { key: "z", ctrlKey: true, target: field("checkbox") }, "undo"],
    ["Ctrl+Shift+Z on a radio button", { key: "Z", ctrlKey: true, shiftKey: true, target: field("radio") }, "redo"],
    ["Ctrl+Y on a drop-down list", { key: "y", ctrlKey: true, target: document.createElement("select") }, "redo"],
    ["Ctrl+Z in a number field", { key: "z", ctrlKey: true, target: field("number") }, null],
    ["Ctrl+Z in editable text", { key: "z", ctrlKey: true, target: "editable" }, null],
  ] as const)("%s", (_name, init, expected) => {
    const target = "target" in init ? (init.target === "editable" ? editable() : init.target) : document.body;
    const e = { key: init.key, ctrlKey: "ctrlKey" in init, metaKey: "metaKey" in init, shiftKey: "shiftKey" in init, target };
    expect(undoRedoKey(e)).toBe(expected);
  });
});

describe("useAsync", () => {
  it("drops a result that arrives after the dependencies changed again", async () => {
    const pending = new Map<number, (v: string) => void>();
    function Probe() {
      const [n, setN] = useState(1);
      const v = useAsync(() => new Promise<string>((resolve) => pending.set(n, resolve)), [n]);
      return (
        <button type="button" onClick={() => setN(n + 1)}>
          {v ?? "none"}
        </button>
      );
    }
    render(<Probe />);
    fireEvent.click(screen.getByRole("button"));
    await act(async () => pending.get(2)!("second"));
    expect(screen.getByRole("button").textContent).toBe("second");
    await act(async () => pending.get(1)!("first"));
    expect(screen.getByRole("button").textContent).toBe("second");
  });
});

describe("file names and the crash log", () => {
  it.each([
    ["/data/varnel.sqlite3", "varnel copy.sqlite3"],
    ["/data/Budget 2024.sqlite3", "Budget 2024 copy.sqlite3"],
    ["/data/finances", "finances copy"],
    ["C:\\books\\a.b.db", "a.b copy.db"],
  ])("a copy of %s is offered as %s", (path, name) => {
    expect(copyName(path)).toBe(name);
    expect(baseName(path).length).toBeGreaterThan(0);
  });

  it("keeps the 20 newest records, newest first, and leaves a log it cannot read alone", () => {
    localStorage.removeItem(crashLogKey);
    for (let i = 1; i <= 21; i++) logCrash(new Error(`failure ${i}`), { componentStack: "in Screen" });
    const log = JSON.parse(localStorage.getItem(crashLogKey)!) as Array<{ message: string; componentStack: string }>;
    expect(log).toHaveLength(20);
    expect(log[0]!.message).toBe("failure 21");
    expect(log[19]!.message).toBe("failure 2");
    expect(log[0]!.componentStack).toBe("in Screen");
    localStorage.setItem(crashLogKey, "{not json");
    logCrash("plain text");
    expect(localStorage.getItem(crashLogKey)).toBe("{not json");
  });
});

describe("the error boundary", () => {
  it("shows the error page, logs the crash, and renders the children again on Try again", () => {
    localStorage.removeItem(crashLogKey);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    let broken = true;
    function Screen() {
      if (broken) throw new Error("the screen broke");
      return <p>screen is back</p>;
    }
    render(
      <ErrorBoundary>
        <Screen />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: "Something went wrong in the UI" })).toBeTruthy();
    expect(screen.getByText("the screen broke")).toBeTruthy();
    const log = JSON.parse(localStorage.getItem(crashLogKey)!) as Array<{ message: string; componentStack?: string }>;
    expect(log[0]!.message).toBe("the screen broke");
    expect(log[0]!.componentStack).toMatch(/Screen/);
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("screen is back")).toBeTruthy();
    quiet.mockRestore();
  });
});

describe("the default route", () => {
  const acct = (id: number, type: string, closed = 0) => ({ id, type, closed }) as unknown as Account;
  it.each([
    ["the first checking account", [acct(1, "savings"), acct(2, "checking"), acct(3, "checking")], 2],
    ["else the first that is no investment", [acct(1, "investment"), acct(2, "credit")], 2],
    ["else the first open account", [acct(1, "investment", 1), acct(2, "investment")], 2],
    ["closed accounts never", [acct(1, "checking", 1), acct(2, "savings")], 2],
  ])("%s", (_name, accounts, id) => {
    expect(defaultRoute(accounts)).toEqual({ name: "register", accountId: id });
  });
  it("welcome without open accounts", () => {
    expect(defaultRoute([acct(1, "checking", 1)])).toEqual({ name: "welcome" });
  });
});
