// The journal's lines, filter and CSV export.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  JOURNAL_FILTERS, JournalBook, applicationLine, csvCell, csvFileName, entryTime, journalCsv, matchesFilter, pageLine,
} from "../journal_model.js";

const RECEIVED = new Date(2026, 11, 16, 18, 45, 0);

describe("journal lines", () => {
  it("take the time the program wrote them, or the reception's for a line without one", () => {
    assert.equal(entryTime({ time: "2026-12-16T18:42:13.123456Z" }, RECEIVED).toISOString(), "2026-12-16T18:42:13.123Z");
    assert.equal(entryTime({ time: "2026-12-16T18:42:13Z" }, RECEIVED).toISOString(), "2026-12-16T18:42:13.000Z");
    for (const time of [null, undefined, "", "hier", 1765910533]) assert.equal(entryTime({ time }, RECEIVED), RECEIVED);
  });

  it("keep the program's kind, and count a kind the page does not know as an error", () => {
    assert.equal(applicationLine({ kind: "order", text: " Ordre BUY " }, RECEIVED).text, "Ordre BUY");
    assert.equal(applicationLine({ kind: "order", text: "x" }, RECEIVED).kind, "order");
    const odd = applicationLine({ kind: "page", text: "x" }, RECEIVED);
    assert.deepEqual([odd.kind, odd.tone], ["error", "bad"]);
    assert.equal(applicationLine({ kind: "management", text: "SIMULATION" }, RECEIVED, { text: "Simulation #1", title: "Codes" }).text, "Simulation #1");
  });

  it("are filtered by their typed kinds; the errors also keep the page's failures", () => {
    const lines = {
      order: applicationLine({ kind: "order", text: "o" }, RECEIVED),
      protection: applicationLine({ kind: "protection", text: "p" }, RECEIVED),
      management: applicationLine({ kind: "management", text: "m" }, RECEIVED),
      automatic: applicationLine({ kind: "automatic_state", text: "a" }, RECEIVED),
      error: applicationLine({ kind: "error", text: "e" }, RECEIVED),
      connection: applicationLine({ kind: "connection", text: "c" }, RECEIVED),
      failed: pageLine("Reglages refuses", "bad", RECEIVED),
      saved: pageLine("Gestion du risque enregistree", "good", RECEIVED),
    };
    const shown = (filter) => Object.keys(lines).filter((name) => matchesFilter(lines[name], filter));
    assert.deepEqual(shown("all"), Object.keys(lines));
    assert.deepEqual(shown("orders"), ["order"]);
    assert.deepEqual(shown("protection"), ["protection", "management"]);
    assert.deepEqual(shown("automatic"), ["automatic"]);
    assert.deepEqual(shown("errors"), ["error", "failed"]);
    assert.deepEqual(JOURNAL_FILTERS.map((filter) => filter.label), ["Tout", "Ordres", "Protection", "Trading automatique", "Erreurs"]);
  });

  it("are kept for the export up to the book's capacity, oldest dropped first", () => {
    const book = new JournalBook(3);
    for (const text of ["1", "2", "3", "4"]) book.add(pageLine(text, "info", RECEIVED));
    assert.deepEqual(book.lines().map((line) => line.text), ["2", "3", "4"]);
    // Handed out in the order things happened, a late older line among them.
    const late = new JournalBook();
    late.add(pageLine("page", "info", new Date(2026, 0, 1, 10, 0, 7)));
    late.add(applicationLine({ kind: "order", text: "program", time: new Date(2026, 0, 1, 10, 0, 5).toISOString() }, RECEIVED));
    assert.deepEqual(late.lines().map((line) => line.text), ["program", "page"]);
  });
});

describe("CSV export", () => {
  it("neutralises a cell a spreadsheet would run as a formula, and quotes every cell", () => {
    const cases = [
      ["=SUM(A1:A9)", `"'=SUM(A1:A9)"`],
      ["+33 6", `"'+33 6"`],
      ["-0.23R", `"'-0.23R"`],
      ["@cmd", `"'@cmd"`],
      ["\t=1", `"'\t=1"`],
      ["Ordre BUY", `"Ordre BUY"`],
      ['dit "oui", puis', `"dit ""oui"", puis"`],
      ["a=b", `"a=b"`],
      [undefined, `""`],
    ];
    for (const [value, expected] of cases) assert.equal(csvCell(value), expected, JSON.stringify(value));
  });

  it("writes a header and one row per line: local time, kind, text and codes", () => {
    const lines = [
      applicationLine({ kind: "order", text: "Ordre BUY EURUSD", time: "2026-12-16T18:42:13Z" }, RECEIVED),
      pageLine("-1 lot, ligne\nsuivante", "bad", RECEIVED),
    ];
    const csv = journalCsv(lines);
    const time = new Date("2026-12-16T18:42:13Z");
    const two = (value) => String(value).padStart(2, "0");
    const local = `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())} ${two(time.getHours())}:${two(time.getMinutes())}:13`;
    assert.equal(csv,
      `"heure","type","message","codes"\r\n` +
      `"${local}","Ordre","Ordre BUY EURUSD",""\r\n` +
      `"2026-12-16 18:45:00","Page","'-1 lot, ligne\nsuivante",""\r\n`);
    assert.equal(journalCsv([]), `"heure","type","message","codes"\r\n`);
  });

  it("names the file after the moment of the export", () => {
    assert.equal(csvFileName(RECEIVED), "journal-kelvoran-20261216-184500.csv");
  });
});
