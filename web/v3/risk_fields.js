// The risk panel's French texts: its groups, and the label and group of each setting, keyed by the
// setting's key and in the order the panel shows them. Kinds, bounds and defaults are the
// program's, served by `risk_setting_rules` from its one table of rules (see risk_model.js).

export const RISK_GROUPS = [
  { id: "risk", title: "Risque", open: true },
  { id: "limits", title: "Limites du mode AUTO", open: false },
  { id: "management", title: "Gestion des positions", open: false },
  { id: "protection", title: "Protection des gains", open: false },
  // A setting the program knows and this page does not label yet: shown by its key.
  { id: "other", title: "Autres reglages", open: false },
];

export const RISK_LABELS = [
  { key: "max_risk_percent", label: "Risque par position (%)", group: "risk" },
  { key: "daily_loss_percent", label: "Perte journaliere max (%)", group: "risk" },
  { key: "max_aggregate_open_risk_percent", label: "Budget de risque global (%)", group: "risk" },
  { key: "max_auto_volume", label: "Volume max par ordre (lots, 0: aucun)", group: "risk" },
  { key: "max_auto_volume_spike_synthetic", label: "Volume max Boom/Crash (0: aucun)", group: "risk" },
  { key: "spike_synthetic_risk_multiplier", label: "Multiplicateur de risque Boom/Crash", group: "risk" },

  { key: "max_auto_positions", label: "Positions AUTO simultanees", group: "limits" },
  { key: "max_auto_positions_per_symbol", label: "Positions AUTO par actif", group: "limits" },
  { key: "max_daily_auto_trades", label: "Entrees AUTO par jour", group: "limits" },
  { key: "daily_win_target", label: "Objectif de gains par jour", group: "limits" },
  { key: "max_daily_auto_losses", label: "Pertes AUTO max par jour", group: "limits" },
  { key: "max_consecutive_losses", label: "Pertes consecutives max", group: "limits" },
  { key: "auto_cooldown_minutes", label: "Pause par actif (minutes)", group: "limits" },
  { key: "max_auto_watchlist", label: "Actifs en rotation AUTO", group: "limits" },
  { key: "auto_disable_boom_crash", label: "Exclure Boom et Crash du mode AUTO", group: "limits" },

  { key: "break_even_r", label: "Break-even a (R)", group: "management" },
  { key: "partial_close_trigger_r", label: "Fermeture partielle a (R)", group: "management" },
  { key: "partial_close_percent", label: "Part fermee (%)", group: "management" },
  { key: "trailing_start_r", label: "Debut du trailing (R)", group: "management" },
  { key: "trailing_distance_r", label: "Distance du trailing (R)", group: "management" },
  { key: "early_exit_r", label: "Sortie sur retournement des (R)", group: "management" },
  { key: "minimum_opposite_signals", label: "Signaux opposes requis", group: "management" },
  { key: "use_break_even", label: "Break-even", group: "management" },
  { key: "use_partial_close", label: "Fermeture partielle", group: "management" },
  { key: "use_structural_trailing", label: "Trailing structurel", group: "management" },
  { key: "use_early_exit", label: "Sorties anticipees", group: "management" },
  { key: "exit_on_reversal", label: "Fermer sur retournement confirme", group: "management" },
  { key: "close_on_structure_break", label: "Fermer sur cassure de structure", group: "management" },
  { key: "close_on_invalidation_level", label: "Fermer au niveau d'invalidation", group: "management" },
  { key: "early_exit_simulation", label: "Sorties structurelles en simulation", group: "management" },

  { key: "rapid_exit_enabled", label: "Verrou rapide des gains", group: "protection" },
  { key: "rapid_exit_arm_r", label: "Armement du verrou rapide (R)", group: "protection" },
  { key: "rapid_exit_retrace_r", label: "Recul rapide permis (R)", group: "protection" },
  { key: "cash_profit_enabled", label: "Verrou des gains en argent", group: "protection" },
  { key: "cash_profit_arm", label: "Armement du verrou (devise)", group: "protection" },
  { key: "cash_profit_lock_percent", label: "Part du pic securisee (%)", group: "protection" },
  { key: "cash_profit_retrace_percent", label: "Recul permis du pic (%)", group: "protection" },
  { key: "cash_profit_min_retrace", label: "Recul minimal (devise)", group: "protection" },
  { key: "spike_tick_protection_interval_seconds", label: "Periode protection Boom/Crash (s)", group: "protection" },
];
