// The update server's origin comes from the build setting KELVORAN_UPDATE_ORIGIN, through a header
// generated for this file alone so that changing the setting recompiles one file.
#include <string>

#include "app/update_origin_setting.hpp"
#include "app/updates.hpp"

namespace kelvoran_trading::app {

const std::string UPDATE_TRUSTED_ORIGIN = KELVORAN_UPDATE_ORIGIN;
const std::string UPDATE_MANIFEST_URL = UPDATE_TRUSTED_ORIGIN + "updates/manifest.json";

}  // namespace kelvoran_trading::app
