# Copies web/v3 next to the program (build/web/v3) with the npm files the page loads. The npm
# packages themselves are installed by scripts/setup and never committed.
set(KELVORAN_WEB_SOURCE "${PROJECT_SOURCE_DIR}/web/v3")
set(KELVORAN_WEB_OUTPUT "${CMAKE_BINARY_DIR}/web/v3")
set(KELVORAN_CHART_SCRIPT
    "${KELVORAN_WEB_SOURCE}/node_modules/lightweight-charts/dist/lightweight-charts.standalone.production.js")
add_custom_target(kelvoran_web ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory "${KELVORAN_WEB_OUTPUT}/vendor"
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${KELVORAN_WEB_SOURCE} -DOUTPUT=${KELVORAN_WEB_OUTPUT}
          -DCHART=${KELVORAN_CHART_SCRIPT} -P "${PROJECT_SOURCE_DIR}/cmake/CopyWeb.cmake"
  COMMENT "Copying the page to ${KELVORAN_WEB_OUTPUT}")
add_dependencies(kelvoran kelvoran_web)
