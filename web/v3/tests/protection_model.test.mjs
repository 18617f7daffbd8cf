// Protection lines of the message log: which are protection events, which position each names,
// the label the positions table shows beside a stop, and which stops moved between two readings.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { ProtectionLabels, StopWatch, protectionEvent } from "../protection_model.js";

describe("protectionEvent", () => {
  const cases = [
    ["SL urgence place a 99.87 sur EURUSD #501",
      { kind: "stop", ticket: "501", label: "SL urgence", stop: 99.87 }],
    ["Stop suiveur 0.5R apres 1.5R place a 101.3 sur Volatility 75 Index #77",
      { kind: "stop", ticket: "77", label: "Stop suiveur 0.5R apres 1.5R", stop: 101.3 }],
    ["break-even 1R place a 100.0 sur Step Index #8", { kind: "stop", ticket: "8", label: "break-even 1R", stop: 100 }],
    ["Verrou gain monetaire 80% du pic 12 place a 1.1012 sur EURUSD #9",
      { kind: "stop", ticket: "9", label: "Verrou gain monetaire 80% du pic 12", stop: 1.1012 }],
    ["Hard SL manuel risque 1.5% place a 1e-05 sur X #3", { kind: "stop", ticket: "3", label: "Hard SL manuel risque 1.5%", stop: 0.00001 }],
    ["Protection 501 refusee: code 10016 - Invalid stops", { kind: "refused", ticket: "501", label: "Protection refusee" }],
    ["Protection 501 non envoyee: (-1, 'Terminal call failed')", { kind: "refused", ticket: "501", label: "Protection non envoyee" }],
    ["Repli gain monetaire 12 -> 9: Fermeture #44 confirmee - code MT5 10009: done",
      { kind: "close", ticket: "44", label: "Repli gain monetaire" }],
    ["Retournement rapide: Position #45 deja fermee", { kind: "close", ticket: "45", label: "Retournement rapide" }],
    ["Retournement rapide: refuse", { kind: "close", ticket: null, label: "Retournement rapide" }],
    ["SIMULATION #46: CLOSE STRUCTURE_INVALIDATED a 0.76R",
      { kind: "simulation", ticket: "46", label: "SIMULATION CLOSE STRUCTURE_INVALIDATED a 0.76R" }],
    ["Gestion #47 indisponible: risque initial inconnu; hard SL conserve",
      { kind: "warning", ticket: "47", label: "Gestion indisponible" }],
    ["Gestion #48: bougies absentes; hard SL conserve", { kind: "warning", ticket: "48", label: "Gestion en erreur" }],
    ["Protection en attente: activez Algo Trading dans MT5",
      { kind: "warning", ticket: null, label: "Protection en attente: activez Algo Trading dans MT5" }],
    ["Protection AUTO: Parametres de protection des gains invalides",
      { kind: "warning", ticket: null, label: "Protection AUTO: Parametres de protection des gains invalides" }],
    // Other lines of the log, some of them close in wording, are not protection events.
    ["AUTO EURUSD: Ordre BUY place a 1.1 sur EURUSD", null],
    ["Simulateur: Position manuelle ouverte: BUY Step Index 0.5 lot - ticket 12", null],
    ["Gestion des positions: rien a faire", null],
    ["Protection 12 acceptee", null],
    ["", null],
  ];
  for (const [line, expected] of cases) {
    it(JSON.stringify(line), () => assert.deepEqual(protectionEvent(line), expected));
  }
});

describe("ProtectionLabels", () => {
  it("keeps the latest event of each position, in the order the lines came", () => {
    const labels = new ProtectionLabels();
    const changed = labels.read([
      "SL urgence place a 99.87 sur EURUSD #5",
      "AUTO: Surveillance",
      "Protection en attente: activez Algo Trading dans MT5",
      "break-even 1R place a 100.02 sur EURUSD #5",
      "SL urgence place a 1.2 sur GBPUSD #6",
    ]);
    assert.deepEqual(changed.sort(), ["5", "6"]);
    assert.deepEqual(labels.of(5), { kind: "stop", label: "break-even 1R", message: "break-even 1R place a 100.02 sur EURUSD #5" });
    assert.equal(labels.of("6").label, "SL urgence");
    assert.equal(labels.of("7"), null);
    assert.deepEqual(labels.read(["AUTO: rien", undefined]), []);
    assert.deepEqual(labels.read(null), []);
  });

  it("forgets the positions labelled longest ago beyond its capacity", () => {
    const labels = new ProtectionLabels(2);
    labels.read(["SL urgence place a 1.0 sur A #1", "SL urgence place a 1.0 sur B #2"]);
    labels.read(["Stop suiveur 0.5R apres 1.5R place a 1.1 sur A #1", "SL urgence place a 1.0 sur C #3"]);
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
