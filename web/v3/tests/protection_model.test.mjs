// Protection entries of the message log: which are protection events, which position each names,
// the label the positions table shows beside a stop, and which stops moved between two readings.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { ProtectionLabels, StopWatch, protectionEvent } from "../protection_model.js";

// A log entry as the snapshot gives it.
function entry(text, event = null, ticket = null, label = "", stop = null, kind = "protection") {
  return { kind, text, ticket, event, label, stop };
}

describe("protectionEvent", () => {
  const cases = [
    [entry("SL urgence place a 99.87 sur EURUSD #501", "stop", 501, "SL urgence", 99.87),
      { kind: "stop", ticket: "501", label: "SL urgence", stop: 99.87 }],
    [entry("Hard SL manuel risque 1.5% place a 1e-05 sur X #3", "stop", 3, "Hard SL manuel risque 1.5%", 0.00001),
      { kind: "stop", ticket: "3", label: "Hard SL manuel risque 1.5%", stop: 0.00001 }],
    [entry("Protection 501 refusee: code 10016 - Invalid stops", "refused", 501, "Protection refusee"),
      { kind: "refused", ticket: "501", label: "Protection refusee" }],
    [entry("Repli gain monetaire 12 -> 9: Fermeture #44 confirmee", "close", 44, "Repli gain monetaire"),
      { kind: "close", ticket: "44", label: "Repli gain monetaire" }],
    [entry("SIMULATION #46: CLOSE STRUCTURE_INVALIDATED a 0.76R", "simulation", 46,
      "SIMULATION CLOSE STRUCTURE_INVALIDATED a 0.76R", null, "management"),
      { kind: "simulation", ticket: "46", label: "SIMULATION CLOSE STRUCTURE_INVALIDATED a 0.76R" }],
    [entry("Gestion #48: bougies absentes; hard SL conserve", "warning", 48, "Gestion en erreur", null, "management"),
      { kind: "warning", ticket: "48", label: "Gestion en erreur" }],
    [entry("Protection en attente: activez Algo Trading dans MT5", "warning", null,
      "Protection en attente: activez Algo Trading dans MT5"),
      { kind: "warning", ticket: null, label: "Protection en attente: activez Algo Trading dans MT5" }],
    // The event decides, never the wording: a text that reads like a placed stop is only a line.
    [entry("SL urgence place a 99.87 sur EURUSD #501", null, 501), null],
    [entry("AUTO EURUSD: Ordre BUY place a 1.1 sur EURUSD", null, null, "", null, "automatic_state"), null],
    // Entries the page cannot trust: an unknown event, a ticket that is no position number, no entry.
    [entry("x", "explosion", 5), null],
    [entry("SL urgence place a 1 sur A #1", "stop", "1", "SL urgence", "1"), { kind: "stop", ticket: null, label: "SL urgence", stop: null }],
    [null, null],
    ["SL urgence place a 99.87 sur EURUSD #501", null],
  ];
  for (const [line, expected] of cases) {
    it(JSON.stringify(line), () => assert.deepEqual(protectionEvent(line), expected));
  }
});

describe("ProtectionLabels", () => {
  const stop = (ticket, label, price) =>
    entry(label + " place a " + price + " sur A #" + ticket, "stop", ticket, label, price);

  it("keeps the latest event of each position, in the order the entries came", () => {
    const labels = new ProtectionLabels();
    const changed = labels.read([
      stop(5, "SL urgence", 99.87),
      entry("AUTO: Surveillance", null, null, "", null, "automatic_state"),
      entry("Protection en attente: activez Algo Trading dans MT5", "warning", null, "Protection en attente"),
      stop(5, "break-even 1R", 100.02),
      stop(6, "SL urgence", 1.2),
    ]);
    assert.deepEqual(changed.sort(), ["5", "6"]);
    assert.deepEqual(labels.of(5), { kind: "stop", label: "break-even 1R", message: "break-even 1R place a 100.02 sur A #5" });
    assert.equal(labels.of("6").label, "SL urgence");
    assert.equal(labels.of("7"), null);
    assert.deepEqual(labels.read([entry("AUTO: rien"), undefined]), []);
    assert.deepEqual(labels.read(null), []);
  });

  it("forgets the positions labelled longest ago beyond its capacity", () => {
    const labels = new ProtectionLabels(2);
    labels.read([stop(1, "SL urgence", 1), stop(2, "SL urgence", 1)]);
    labels.read([stop(1, "Stop suiveur 0.5R apres 1.5R", 1.1), stop(3, "SL urgence", 1)]);
    assert.equal(labels.of(2), null);
    assert.equal(labels.of(1).label, "Stop suiveur 0.5R apres 1.5R");
    assert.equal(labels.of(3).label, "SL urgence");
    labels.clear();
    assert.equal(labels.of(1), null);
  });
});

describe("StopWatch", () => {
  it("reports a stop placed or moved, never a position seen for the first time", () => {
    const watch = new StopWatch();
    assert.deepEqual(watch.moved([{ ticket: 1, stop_loss: 0 }, { ticket: 2, stop_loss: 1.1 }]), []);
    assert.deepEqual(watch.moved([{ ticket: 1, stop_loss: 99.87 }, { ticket: 2, stop_loss: 1.1 }, { ticket: 3, stop_loss: 5 }]), ["1"]);
    assert.deepEqual(watch.moved([{ ticket: 1, stop_loss: 100.02 }, { ticket: 2, stop_loss: 1.1 }, { ticket: 3, stop_loss: 5 }]), ["1"]);
    // A missing stop reads as none; a position gone and back is new again.
    assert.deepEqual(watch.moved([{ ticket: 2, stop_loss: null }, { ticket: 3, stop_loss: 5 }]), ["2"]);
    assert.deepEqual(watch.moved([{ ticket: 1, stop_loss: 101 }, { ticket: 2 }, { ticket: 3, stop_loss: 5 }]), []);
    watch.clear();
    assert.deepEqual(watch.moved([{ ticket: 3, stop_loss: 6 }]), []);
  });
});
