# Precompiled headers: the standard library and nlohmann/json are parsed once per build tree for all
# libraries, and once more with GoogleTest for all test executables, instead of once per file.
# Every library and test target reuses one of the two, so that a tree compiles two headers in all.

set(TAVRO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <deque> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string>
  <string_view> <system_error> <thread> <unordered_map> <utility> <vector>
  <nlohmann/json.hpp>)

# The owner of the libraries' header (compiled position-independent, like every library).
add_library(tavro_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(tavro_pch PRIVATE nlohmann_json::nlohmann_json)
target_precompile_headers(tavro_pch PRIVATE ${TAVRO_PCH_HEADERS})

# Collects the targets defined in a folder and the folders below it.
function(tavro_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    tavro_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every library and test executable below `dir` the header of its kind. Test executables are
# the targets listed in the global TAVRO_TEST_TARGETS property.
function(tavro_use_precompiled_headers dir)
  tavro_collect_targets(${dir} targets)
  get_property(test_targets GLOBAL PROPERTY TAVRO_TEST_TARGETS)
  if(test_targets)
    # The tests' owner is an executable, so that its header is compiled position-independent for
    # executables, as the tests are.
    add_executable(tavro_test_pch ${CMAKE_SOURCE_DIR}/cmake/pch_anchor_test.cpp)
    target_link_libraries(tavro_test_pch PRIVATE nlohmann_json::nlohmann_json GTest::gtest GTest::gtest_main)
    target_precompile_headers(tavro_test_pch PRIVATE ${TAVRO_PCH_HEADERS} <gtest/gtest.h>)
  endif()
  foreach(t ${targets})
    if(t STREQUAL "tavro_pch")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      target_precompile_headers(${t} REUSE_FROM tavro_pch)
    elseif(type STREQUAL "EXECUTABLE" AND t IN_LIST test_targets)
      target_precompile_headers(${t} REUSE_FROM tavro_test_pch)
    endif()
  endforeach()
endfunction()
