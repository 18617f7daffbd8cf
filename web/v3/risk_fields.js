// The 39 risk settings the risk panel edits: key (as the application names it), French label,
// kind ("number", "whole" or "boolean"), the application's default and the panel group. The
// application validates every value; the bounds here only guide the input fields.

export const RISK_GROUPS = [
  { id: "risk", title: "Risque", open: true },
  { id: "limits", title: "Limites du mode AUTO", open: false },
  { id: "management", title: "Gestion des positions", open: false },
  { id: "protection", title: "Protection des gains", open: false },
];

export const RISK_FIELDS = [
  { key: "max_risk_percent", label: "Risque par position (%)", kind: "number", value: 1.0, group: "risk", min: 0.1 },
  { key: "daily_loss_percent", label: "Perte journaliere max (%)", kind: "number", value: 3.0, group: "risk", min: 0.5 },
  { key: "max_aggregate_open_risk_percent", label: "Budget de risque global (%)", kind: "number", value: 20.0, group: "risk", min: 1 },
  { key: "max_auto_volume", label: "Volume max par ordre (lots, 0: aucun)", kind: "number", value: 10.0, group: "risk", min: 0, max: 10 },
  { key: "max_auto_volume_spike_synthetic", label: "Volume max Boom/Crash (0: aucun)", kind: "number", value: 0.0, group: "risk", min: 0, max: 100 },
  { key: "spike_synthetic_risk_multiplier", label: "Multiplicateur de risque Boom/Crash", kind: "number", value: 0.5, group: "risk", min: 0.1, max: 1 },

  { key: "max_auto_positions", label: "Positions AUTO simultanees", kind: "whole", value: 1, group: "limits", min: 1 },
  { key: "max_auto_positions_per_symbol", label: "Positions AUTO par actif", kind: "whole", value: 1, group: "limits", min: 1 },
  { key: "max_daily_auto_trades", label: "Entrees AUTO par jour", kind: "whole", value: 8, group: "limits", min: 1 },
  { key: "daily_win_target", label: "Objectif de gains par jour", kind: "whole", value: 5, group: "limits", min: 1 },
  { key: "max_daily_auto_losses", label: "Pertes AUTO max par jour", kind: "whole", value: 3, group: "limits", min: 1 },
  { key: "max_consecutive_losses", label: "Pertes consecutives max", kind: "whole", value: 3, group: "limits", min: 1 },
  { key: "auto_cooldown_minutes", label: "Pause par actif (minutes)", kind: "whole", value: 5, group: "limits", min: 0 },
  { key: "max_auto_watchlist", label: "Actifs en rotation AUTO", kind: "whole", value: 18, group: "limits", min: 1, max: 300 },
  { key: "auto_disable_boom_crash", label: "Exclure Boom et Crash du mode AUTO", kind: "boolean", value: true, group: "limits" },

  { key: "break_even_r", label: "Break-even a (R)", kind: "number", value: 1.0, group: "management", min: 0.5, max: 2 },
  { key: "partial_close_trigger_r", label: "Fermeture partielle a (R)", kind: "number", value: 1.5, group: "management", min: 0.5, max: 5 },
  { key: "partial_close_percent", label: "Part fermee (%)", kind: "number", value: 50.0, group: "management", min: 30, max: 50 },
  { key: "trailing_start_r", label: "Debut du trailing (R)", kind: "number", value: 1.5, group: "management", min: 0.5, max: 5 },
  { key: "trailing_distance_r", label: "Distance du trailing (R)", kind: "number", value: 0.5, group: "management", min: 0.1, max: 2 },
  { key: "early_exit_r", label: "Sortie sur retournement des (R)", kind: "number", value: 1.0, group: "management", min: 0.5, max: 5 },
  { key: "minimum_opposite_signals", label: "Signaux opposes requis", kind: "whole", value: 2, group: "management", min: 1 },
  { key: "use_break_even", label: "Break-even", kind: "boolean", value: true, group: "management" },
  { key: "use_partial_close", label: "Fermeture partielle", kind: "boolean", value: true, group: "management" },
  { key: "use_structural_trailing", label: "Trailing structurel", kind: "boolean", value: true, group: "management" },
  { key: "use_early_exit", label: "Sorties anticipees", kind: "boolean", value: true, group: "management" },
  { key: "exit_on_reversal", label: "Fermer sur retournement confirme", kind: "boolean", value: true, group: "management" },
  { key: "close_on_structure_break", label: "Fermer sur cassure de structure", kind: "boolean", value: true, group: "management" },
  { key: "close_on_invalidation_level", label: "Fermer au niveau d'invalidation", kind: "boolean", value: true, group: "management" },
  { key: "early_exit_simulation", label: "Sorties structurelles en simulation", kind: "boolean", value: true, group: "management" },

  { key: "rapid_exit_enabled", label: "Verrou rapide des gains", kind: "boolean", value: true, group: "protection" },
  { key: "rapid_exit_arm_r", label: "Armement du verrou rapide (R)", kind: "number", value: 0.25, group: "protection", min: 0.1, max: 2 },
  { key: "rapid_exit_retrace_r", label: "Recul rapide permis (R)", kind: "number", value: 0.1, group: "protection", min: 0.05, max: 1 },
  { key: "cash_profit_enabled", label: "Verrou des gains en argent", kind: "boolean", value: true, group: "protection" },
  { key: "cash_profit_arm", label: "Armement du verrou (devise)", kind: "number", value: 5.0, group: "protection", min: 0.01 },
  { key: "cash_profit_lock_percent", label: "Part du pic securisee (%)", kind: "number", value: 80.0, group: "protection", min: 1, max: 100 },
  { key: "cash_profit_retrace_percent", label: "Recul permis du pic (%)", kind: "number", value: 20.0, group: "protection", min: 1, max: 100 },
  { key: "cash_profit_min_retrace", label: "Recul minimal (devise)", kind: "number", value: 2.0, group: "protection", min: 0.01 },
  { key: "spike_tick_protection_interval_seconds", label: "Periode protection Boom/Crash (s)", kind: "number", value: 0.1, group: "protection", min: 0.05, max: 0.5 },
];

export function defaultRiskSettings() {
  return Object.fromEntries(RISK_FIELDS.map((field) => [field.key, field.value]));
}
