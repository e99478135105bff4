# Helpers shared by every folder.

# vs_library(NAME SOURCES... [DEPS libs...])
function(vs_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${VS_GEN})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  # The fuzz targets must see the code under test, not only their harness.
  if(VS_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# vs_test(NAME SOURCES... DEPS libs... [LABELS l...]): a GoogleTest executable registered
# with ctest, linked with the test-support library (tests/support). A test that starts
# the program or an external tool (sfdisk, tmux, QEMU...) carries the label integration.
function(vs_test name)
  if(NOT VS_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # The cases themselves are compiled without optimisation: they spend their time in the
  # libraries and the programs they start, and optimising their macro-heavy bodies took
  # most of the build.
  foreach(src ${A_SOURCES})
    if(src MATCHES "_test\\.cpp$")
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS -O0)
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${VS_GEN})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  target_link_libraries(${name} PRIVATE ${A_DEPS} test_support GTest::gtest GTest::gtest_main)
  set_property(TARGET ${name} PROPERTY VS_KIND test)
  target_compile_definitions(${name} PRIVATE VS_DIST_DIR="${VS_DIST}"
    VS_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VS_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Tests with their own labels (integration: whole program, QEMU, tmux) are not unit
  # tests, and the sanitizer build does not run them.
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${A_LABELS}")
endfunction()

# vs_fuzzer(NAME SOURCE src DEPS libs... CORPUS dir [SECONDS n]): a libFuzzer target
# (linked with the test-support library for its scratch files), and a ctest entry that runs it briefly over a scratch copy of its seed corpus; inputs
# that crash it are kept under fuzz-crashes/NAME in the build directory.
function(vs_fuzzer name)
  if(NOT VS_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SOURCE;CORPUS;SECONDS" "DEPS" ${ARGN})
  if(NOT A_SECONDS)
    set(A_SECONDS 15)
  endif()
  add_executable(${name} ${A_SOURCE})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${VS_GEN})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS} test_support)
  set_property(TARGET ${name} PROPERTY VS_KIND test)
  add_test(NAME fuzz.${name}
    COMMAND ${PROJECT_SOURCE_DIR}/tools/run-fuzzer.sh $<TARGET_FILE:${name}> ${A_CORPUS} ${A_SECONDS}
            ${CMAKE_BINARY_DIR}/fuzz-crashes/${name})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# vs_benchmark(NAME SOURCES... DEPS libs...): Google Benchmark executable (not run by ctest).
function(vs_benchmark name)
  if(NOT VS_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${VS_GEN})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  set_property(TARGET ${name} PROPERTY VS_KIND test)
  set_property(GLOBAL APPEND PROPERTY VS_BENCHMARKS ${name})
endfunction()

# vs_ship(FILES...): files of the program directory that the installed copy ships (what a
# run of the program leaves there is not among them).
function(vs_ship)
  set_property(GLOBAL APPEND PROPERTY VS_SHIPPED_FILES ${ARGN})
endfunction()

# vs_dist(FILES...): copy data files into the program directory; they ship.
function(vs_dist_copy target)
  cmake_parse_arguments(A "" "" "FILES" ${ARGN})
  set(outs)
  foreach(f ${A_FILES})
    get_filename_component(n ${f} NAME)
    add_custom_command(OUTPUT ${VS_DIST}/${n}
      COMMAND ${CMAKE_COMMAND} -E copy ${f} ${VS_DIST}/${n}
      DEPENDS ${f} VERBATIM)
    list(APPEND outs ${VS_DIST}/${n})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outs})
  set_property(GLOBAL APPEND PROPERTY VS_DIST_TARGETS ${target})
  vs_ship(${outs})
endfunction()
