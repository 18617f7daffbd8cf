# kelvoran_unity_batches(target batch): the target's sources in unity batches of up to `batch` files,
# each batch taken from one folder, in name order. Most of an object's time goes to generating code
# and debug information for the templates every file of a folder instantiates (nlohmann/json, the
# standard containers, GoogleTest): a batch generates each once. Files of one folder share a
# namespace, so the names in their anonymous namespaces must be distinct within the folder. A larger
# batch makes a clean build cheaper and a one-file rebuild dearer.
option(KELVORAN_UNITY "Compile the libraries and test programs in unity batches" ON)
function(kelvoran_unity_batches target batch)
  if(NOT KELVORAN_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
    get_filename_component(folder "${source}" DIRECTORY)
    file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${folder}")
    string(MAKE_C_IDENTIFIER "${target}_${folder}" key)
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR index "${count_${key}} / ${batch}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${key}_${index}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

set(KELVORAN_SRC_UNITY_BATCH 8 CACHE STRING "Source files of one folder of src/ per unity batch")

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
    kelvoran_unity_batches(${target} ${KELVORAN_SRC_UNITY_BATCH})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()
