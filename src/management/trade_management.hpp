// Trade management: everything broker-free about a managed trade. Scenario records and their JSON
// forms, pivots, invalidation detection, excursions, scenario creation, the open-position management
// plan, and the scenario store with its journal. Include this header for the whole module.
#pragma once

#include "management/constants.hpp"
#include "management/excursions.hpp"
#include "management/invalidation_detection.hpp"
#include "management/invalidation_result.hpp"
#include "management/management_records.hpp"
#include "management/market_reading.hpp"
#include "management/pivots.hpp"
#include "management/management_plan.hpp"
#include "management/scenario_creation.hpp"
#include "management/scenario_store.hpp"
#include "management/simulation_report.hpp"
#include "management/store_error.hpp"
#include "management/trade_scenario.hpp"
#include "management/typed_market.hpp"
#include "management/value_rules.hpp"
