// @vitest-environment happy-dom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { listRules } from "../../import/rules";
import { keyboard } from "../../testing/keyboard";
import { openUiDb, renderShell } from "../../testing/ui";

afterEach(cleanup);

const ruleRows = () =>
  screen
    .getAllByRole("button", { name: /^Delete rule/ })
    .map((b) => [...b.closest("tr")!.querySelectorAll("td")].slice(0, 5).map((td) => td.textContent).join("|"));

describe("the import rules editor", () => {
  it("lists the rules in the order they apply, adds one after all of them, and deletes", async () => {
    const db = await openUiDb();
    // Sorts 2 and 3 are what is left after the first two of four rules were deleted.
    await db.exec(`INSERT INTO categories (id, name, parent_id) VALUES (1, 'Food', NULL), (2, 'Coffee', 1), (3, 'Gone', NULL);
      INSERT INTO rules (id, match, pattern, rename, category_id, tags, sort) VALUES
        (3, 'equals', 'SBUX 123', 'Starbucks', 2, 'coffee', 2), (4, 'starts', 'AMZN', 'Amazon', 3, NULL, 3);
      DELETE FROM categories WHERE id = 3;`);
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
    await screen.findByRole("heading", { name: "Import rules" });
    await waitFor(() => expect(ruleRows()).toEqual(["is exactly|SBUX 123|Starbucks|Food:Coffee|coffee", "starts with|AMZN|Amazon||"]));
    expect(screen.getByText("SBUX 123").tagName).toBe("CODE");
    expect([...screen.getByRole("combobox", { name: "If payee" }).querySelectorAll("option")].map((o) => o.textContent)).toEqual([
      "contains", "starts with", "is exactly",
    ]);

    const field = (name: string) => screen.getByRole(name.startsWith("Rule category") ? "combobox" : "textbox", { name }) as HTMLInputElement;
    fireEvent.change(field("Rename to"), { target: { value: "Shell" } });
    fireEvent.click(screen.getByRole("button", { name: "Add rule" }));
    expect((await screen.findByRole("status")).textContent).toBe("A rule needs some text to match");
    expect(field("Rename to").value).toBe("Shell");

    fireEvent.change(screen.getByRole("combobox", { name: "If payee" }), { target: { value: "starts" } });
    fireEvent.change(field("Rule text"), { target: { value: " shell oil " } });
    fireEvent.change(field("Rule category"), { target: { value: "1" } });
    fireEvent.change(field("Rule tags"), { target: { value: "car, fuel" } });
    fireEvent.click(screen.getByRole("button", { name: "Add rule" }));
    await waitFor(() => expect(ruleRows()).toHaveLength(3));
    expect(ruleRows()[2]).toBe("starts with|shell oil|Shell|Food|car, fuel");
    expect((await listRules(db)).map((r) => [r.pattern, r.sort])).toEqual([["SBUX 123", 2], ["AMZN", 3], ["shell oil", 4]]);
    expect([field("Rule text").value, field("Rename to").value, field("Rule category").value, field("Rule tags").value]).toEqual(["", "", "", ""]);
    expect((screen.getByRole("combobox", { name: "If payee" }) as HTMLSelectElement).value).toBe("contains");

    fireEvent.click(screen.getByRole("button", { name: "Delete rule AMZN" }));
    await waitFor(() => expect(ruleRows()).toHaveLength(2));
    expect((await listRules(db)).map((r) => r.pattern)).toEqual(["SBUX 123", "shell oil"]);
    fireEvent.keyDown(window, { key: "z", ctrlKey: true });
    expect(await screen.findByText("Undid: Delete rule")).toBeTruthy();
    await waitFor(() => expect(within(screen.getByRole("button", { name: "Delete rule AMZN" }).closest("tr")!).getByText("AMZN")).toBeTruthy());
  });

  it("adds one rule when its button is pressed twice at once, and the next press adds the next one", async () => {
    const db = await openUiDb();
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
    await screen.findByRole("heading", { name: "Import rules" });
    const text = () => screen.getByRole("textbox", { name: "Rule text" });
    const add = screen.getByRole("button", { name: "Add rule" });
    fireEvent.change(text(), { target: { value: "SHELL" } });
    fireEvent.click(add);
    fireEvent.click(add);
    await waitFor(() => expect(ruleRows()).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 100));
    fireEvent.change(text(), { target: { value: "AMZN" } });
    fireEvent.click(add);
    await waitFor(() => expect(ruleRows()).toHaveLength(2));
    expect((await listRules(db)).map((r) => r.pattern)).toEqual(["SHELL", "AMZN"]);
  });

  it.each([
    ["at once", 0],
    ["with a pause", 100],
  ])("adds the rule typed with Return in its tags field, %s", async (_name, pause) => {
    const db = await openUiDb();
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
    await screen.findByRole("heading", { name: "Import rules" });
    screen.getByRole("textbox", { name: "Rule text" }).focus();
    keyboard("SHELL{Tab}Shell{Tab}{Tab}fuel");
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Rule tags" }));
    if (pause) await new Promise((r) => setTimeout(r, pause));
    keyboard("{Enter}");
    await waitFor(() => expect(ruleRows()).toHaveLength(1));
    expect((await listRules(db)).map((r) => [r.pattern, r.rename, r.tags])).toEqual([["SHELL", "Shell", "fuel"]]);
  });

  // The next rule begun while the last one is saved keeps what is typed: it is neither run on after it nor wiped.
  it("keeps the next rule typed while the one before is saved", async () => {
    const db = await openUiDb();
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
    await screen.findByRole("heading", { name: "Import rules" });
    const text = screen.getByRole("textbox", { name: "Rule text" }) as HTMLInputElement;
    text.focus();
    keyboard("SHELL");
    fireEvent.click(screen.getByRole("button", { name: "Add rule" }));
    text.focus();
    keyboard("AMZN");
    await waitFor(() => expect(ruleRows()).toHaveLength(1));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    expect(text.value).toBe("AMZN");
    fireEvent.click(screen.getByRole("button", { name: "Add rule" }));
    await waitFor(() => expect(ruleRows()).toHaveLength(2));
    expect((await listRules(db)).map((r) => r.pattern)).toEqual(["SHELL", "AMZN"]);
  });
});
