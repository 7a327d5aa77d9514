// The page's lint: correctness rules (JavaScript, TypeScript, the rules of hooks)
// and the walls of the page's layout. Every folder of src/ other than ui/ and
// testing/ is a domain module: it never imports React or src/ui, and never
// reaches for the document, so a new domain folder is walled in the moment it
// exists. The domain folders stand in layers, and shipped code of one never
// imports a higher one. Shipped page code never imports the test helpers, and
// no module imports itself back through a cycle. Formatting is left to the
// authors.
import js from "@eslint/js";
import { createNodeResolver, importX } from "eslint-plugin-import-x";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

const domainFiles = ["src/**/*.{ts,tsx}"];
const notDomain = ["src/ui/**", "src/testing/**", "src/main.tsx"];
const tests = ["**/*.test.{ts,tsx}", "src/testing/**"];

const noReact = "Domain modules never import React: the screens in src/ui call them.";
const uiZone = { target: "./src", from: "./src/ui", message: "Domain modules never import src/ui." };
const testingZone = { target: "./src", from: "./src/testing", message: "Page code never imports the test helpers." };
// The domain folders from the bottom up. A folder never imports one of a later line: a rule lives in the layer
// that owns it, and a lower layer that must ask it is handed a check by its caller.
const layers = [["money"], ["core"], ["books"], ["investments", "planning"], ["reports"], ["import"], ["online", "demo", "diagnostics"]];
const layerZones = layers.slice(0, -1).flatMap((floor, i) => {
  const above = layers.slice(i + 1).flat();
  return floor.map((dir) => ({
    target: `./src/${dir}`,
    from: above.map((up) => `./src/${up}`),
    message: `src/${dir} never imports ${above.join(", ")}: those build on it.`,
  }));
});
// One rule, one list of zones per kind of file: a later block replaces an earlier one's.
const zones = (...list) => ({ "import-x/no-restricted-paths": ["error", { zones: list }] });

export default tseslint.config(
  { ignores: ["dist/**", "build/**", "node_modules/**", "backend/**"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    languageOptions: { globals: { ...globals.browser } },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createNodeResolver({ extensions: [".ts", ".tsx", ".js", ".mjs"] })],
    },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": ["error", { ignoreExternal: true }],
      "import-x/no-self-import": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  { files: ["src/**/*.{ts,tsx}"], ignores: tests, rules: zones(testingZone) },
  {
    files: domainFiles,
    ignores: notDomain,
    rules: {
      "no-restricted-imports": [
        "error",
        {
          paths: [
            { name: "react", message: noReact },
            { name: "react-dom", message: noReact },
          ],
          patterns: [{ group: ["react/*", "react-dom/*"], message: noReact }],
        },
      ],
      ...zones(uiZone),
    },
  },
  {
    files: domainFiles,
    ignores: [...notDomain, ...tests],
    rules: {
      ...zones(uiZone, testingZone, ...layerZones),
      "no-restricted-globals": [
        "error",
        { name: "document", message: "Domain modules never touch the document: that belongs to src/ui." },
        { name: "window", message: "Domain modules never touch the window: that belongs to src/ui." },
      ],
    },
  },
  {
    files: ["e2e/**/*.mjs", "scripts/**/*.mjs", "bench/**/*.{ts,mjs}", "vite.config.ts", "eslint.config.js"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
