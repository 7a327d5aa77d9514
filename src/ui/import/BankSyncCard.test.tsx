// @vitest-environment happy-dom
// The online cards in browser mode on a real sql.js database: the import
// screen's bank-sync card refuses a token before anything is sent, and the
// price dialog's quotes card checks, stores and removes an API key.
import { cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createAccount } from "../../books/accounts";
import { readMetaValue } from "../../online/secrets";
import { simpleFinTexts } from "../../online/simplefin";
import { quoteTexts } from "../../online/quotes";
import { openUiDb, renderShell } from "../../testing/ui";

vi.setConfig({ testTimeout: 60_000 });
const slow = { timeout: 15_000 };

afterEach(cleanup);

describe("the online cards", () => {
  it("the bank-sync card needs a token and refuses one that is not https", async () => {
    const db = await openUiDb();
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: "Import" }, slow));
    const box = await screen.findByLabelText("SimpleFIN setup token", undefined, slow);
    const connect = screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement;
    expect(connect.disabled).toBe(true);
    expect(
      screen.getByText(
        "The access key will be kept in your system keychain when one is available (browser mode: in the data file; the bank server must allow cross-origin requests).",
      ),
    ).toBeTruthy();
    fireEvent.change(box, { target: { value: btoa("http://bridge.example/claim") } });
    expect(connect.disabled).toBe(false);
    fireEvent.click(connect);
    expect((await screen.findByRole("alert", undefined, slow)).textContent).toBe(simpleFinTexts.notHttps);
    expect(await readMetaValue(db, "secret:simplefin_access_url")).toBeNull();
  });

  it("the quotes card checks a key before storing it and removes it again", async () => {
    const db = await openUiDb();
    await createAccount(db, { name: "Brokerage", type: "investment" });
    renderShell(db);
    fireEvent.click(await screen.findByRole("button", { name: /^Portfolio/ }, slow));
    fireEvent.click(await screen.findByRole("button", { name: "Update prices" }, slow));
    const dialog = await screen.findByRole("dialog", { name: "Update prices" }, slow);
    const input = await within(dialog).findByLabelText("Alpha Vantage API key", undefined, slow);
    fireEvent.change(input, { target: { value: "bad-key" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save key" }));
    expect(await screen.findByText(quoteTexts.badKey, undefined, slow)).toBeTruthy();
    expect(await readMetaValue(db, "secret:alphavantage_key")).toBeNull();

    fireEvent.change(within(dialog).getByLabelText("Alpha Vantage API key"), { target: { value: "  ABCdef123  " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save key" }));
    expect(await within(dialog).findByText("Browser mode: the key is stored in the in-memory data file.", undefined, slow)).toBeTruthy();
    expect(await readMetaValue(db, "secret:alphavantage_key")).toBe("ABCdef123");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove key" }));
    expect(await within(dialog).findByLabelText("Alpha Vantage API key", undefined, slow)).toBeTruthy();
    expect(await readMetaValue(db, "secret:alphavantage_key")).toBeNull();
  });
});
