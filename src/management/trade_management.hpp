// Trade management: everything broker-free about a managed trade. Scenario records and their JSON
// forms, pivots, invalidation detection, excursions, scenario creation, the open-position management
// plan, and the scenario store with its journal. Include this header for the whole module.
#pragma once

#include "management/trade_management/constants.hpp"
#include "management/trade_management/excursions.hpp"
#include "management/trade_management/invalidation_detection.hpp"
#include "management/trade_management/invalidation_result.hpp"
#include "management/trade_management/management_records.hpp"
#include "management/trade_management/market_reading.hpp"
#include "management/trade_management/pivots.hpp"
#include "management/trade_management/position_management.hpp"
#include "management/trade_management/scenario_creation.hpp"
#include "management/trade_management/scenario_store.hpp"
#include "management/trade_management/simulation_report.hpp"
#include "management/trade_management/store_error.hpp"
#include "management/trade_management/trade_scenario.hpp"
#include "management/trade_management/typed_market.hpp"
#include "management/trade_management/value_rules.hpp"
