# kelvoran_module(folder deps...): one library per folder of src/, named kelvoran_<folder>.
# Sources are found by glob so that each folder grows without editing this file; a folder that has
# no sources yet becomes an interface library.
function(kelvoran_module folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/src/host/main\\.cpp$")
  set(target kelvoran_${folder})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARGN} PRIVATE kelvoran_warnings)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()
