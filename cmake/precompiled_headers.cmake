# Precompiled headers: the standard library, nlohmann/json and the Boost.Asio and Beast headers behind
# the loopback services are parsed once per build tree for all libraries, and once more with
# GoogleTest for all test executables, instead of once per file (they were about half of a test
# file's compile time). Every library and test target reuses one of the two, so that a tree compiles
# two headers in all.

set(TAVRO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <deque> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <stdexcept> <string>
  <string_view> <system_error> <thread> <unordered_map> <utility> <vector>
  <nlohmann/json.hpp>
  <boost/asio/io_context.hpp> <boost/asio/ip/tcp.hpp> <boost/asio/post.hpp> <boost/asio/steady_timer.hpp>
  <boost/asio/strand.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp> <boost/beast/websocket.hpp>)

# The owner of the libraries' header (compiled position-independent, like every library).
add_library(tavro_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch_anchor.cpp)
target_link_libraries(tavro_pch PRIVATE nlohmann_json::nlohmann_json Boost::headers)
target_precompile_headers(tavro_pch PRIVATE ${TAVRO_PCH_HEADERS})
# A header is loaded only under the options it was compiled with: every target of the tree is
# compiled with POSIX thread support, which some get from their dependencies anyway.
target_compile_options(tavro_pch PRIVATE -pthread)

# ccache and the two headers: a precompiled header holds its build folder's absolute paths and
# times, so hashed as it is, it made every file that loads it miss the cache in any other checkout.
# ccache hashes `<header>.pch.sum` in its place (CCACHE_PCH_EXTSUM, set with the launcher), which
# cmake/pch_checksum.py writes from what the header is made of: the compiler, its command without
# the checkout's paths, and the headers preprocessed. The header itself is always compiled, never
# taken from the cache: one compiled in another checkout would name that checkout's files.
function(tavro_checksum_precompiled_header owner)
  set(dir ${CMAKE_BINARY_DIR}/CMakeFiles/${owner}.dir)
  add_custom_command(OUTPUT ${dir}/cmake_pch.hxx.pch.sum
    COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/cmake/pch_checksum.py ${CMAKE_BINARY_DIR}/compile_commands.json
      ${dir}/cmake_pch.hxx.cxx ${dir}/cmake_pch.hxx.pch.sum ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
    DEPENDS ${dir}/cmake_pch.hxx.pch ${CMAKE_SOURCE_DIR}/cmake/pch_checksum.py
    VERBATIM)
  add_custom_target(${owner}_checksum DEPENDS ${dir}/cmake_pch.hxx.pch.sum)
  set_target_properties(${owner} PROPERTIES CXX_COMPILER_LAUNCHER "")
endfunction()
tavro_checksum_precompiled_header(tavro_pch)

# Gives every library and test executable below `dir` the header of its kind. Test executables are
# the targets listed in the global TAVRO_TEST_TARGETS property; the fuzz targets (TAVRO_FUZZ_TARGETS)
# load the tests' header too.
function(tavro_use_precompiled_headers dir)
  tavro_collect_targets(${dir} targets)
  get_property(test_targets GLOBAL PROPERTY TAVRO_TEST_TARGETS)
  get_property(fuzz_targets GLOBAL PROPERTY TAVRO_FUZZ_TARGETS)
  list(APPEND test_targets ${fuzz_targets})
  if(test_targets)
    # The tests' owner is an executable, so that its header is compiled position-independent for
    # executables, as the tests are.
    add_executable(tavro_test_pch ${CMAKE_SOURCE_DIR}/cmake/pch_anchor_test.cpp)
    target_link_libraries(tavro_test_pch PRIVATE tavro_asio nlohmann_json::nlohmann_json Boost::headers GTest::gtest GTest::gtest_main)
    target_precompile_headers(tavro_test_pch PRIVATE ${TAVRO_PCH_HEADERS} <gtest/gtest.h>)
    target_compile_options(tavro_test_pch PRIVATE -pthread)
    tavro_checksum_precompiled_header(tavro_test_pch)
  endif()
  foreach(t ${targets})
    if(t STREQUAL "tavro_pch" OR t STREQUAL "tavro_asio")
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    # A target compiled with other code generation options (hidden visibility) cannot load a header
    # precompiled without them.
    get_target_property(visibility ${t} CXX_VISIBILITY_PRESET)
    # Nor one compiled without the sanitizers (TAVRO_NO_PCH, set where that is done).
    get_target_property(no_pch ${t} TAVRO_NO_PCH)
    if(visibility OR no_pch)
      continue()
    endif()
    if(type STREQUAL "STATIC_LIBRARY")
      tavro_load_precompiled_header(${t} tavro_pch)
    elseif(type STREQUAL "EXECUTABLE" AND t IN_LIST test_targets)
      tavro_load_precompiled_header(${t} tavro_test_pch)
    endif()
  endforeach()
endfunction()

# Has `target`'s C++ files load the header of `owner`. This is what CMake's REUSE_FROM does, but with
# the compiler's own -include-pch, whose path ccache takes relative to the checkout (it leaves the
# path in REUSE_FROM's -Xclang arguments absolute, so that no other checkout found its objects).
function(tavro_load_precompiled_header target owner)
  set(pch ${CMAKE_BINARY_DIR}/CMakeFiles/${owner}.dir/cmake_pch.hxx.pch)
  target_compile_options(${target} PRIVATE -pthread "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include-pch ${pch}>")
  # The header holds Asio, whose compiled part every file that loads it needs at link time.
  target_link_libraries(${target} PRIVATE tavro_asio)
  # The header and its checksum are made first. A file compiles again when the header is made anew:
  # its dependency list names every header the precompiled one holds, and the files outside unity
  # batches name the precompiled header itself too.
  add_dependencies(${target} ${owner}_checksum)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  foreach(source ${sources})
    if(IS_ABSOLUTE ${source})
      list(APPEND files ${source})
    else()
      list(APPEND files ${dir}/${source})
    endif()
  endforeach()
  set_property(SOURCE ${files} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${pch})
endfunction()
