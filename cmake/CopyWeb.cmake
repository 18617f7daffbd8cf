# Run by the kelvoran_web target: copies the page's files into OUTPUT and the chart script of the
# lightweight-charts npm package (installed by scripts/setup) into OUTPUT/vendor.
file(GLOB page_files "${SOURCE}/*.html" "${SOURCE}/*.js" "${SOURCE}/*.css" "${SOURCE}/*.svg")
file(COPY ${page_files} DESTINATION "${OUTPUT}")
if(EXISTS "${CHART}")
  file(COPY "${CHART}" DESTINATION "${OUTPUT}/vendor")
else()
  message(WARNING "lightweight-charts is not installed (run scripts/setup): the page will show no chart")
endif()
