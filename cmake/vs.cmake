# Helpers shared by every folder.

# Whether the precompiled headers are made: not under a compiler launcher such as ccache,
# which would not cache the files that read them. The toolkit's is made by g++ only (under
# clang the files that read it are compiled as C++17); GoogleTest's by g++ and clang, whose
# test targets read it at their own language level.
function(_vs_pch_wanted out compilers)
  if(CMAKE_CXX_COMPILER_ID IN_LIST compilers AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND VS_PCH)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# _vs_pch(NAME HEADER COMPILERS OPTIONS...): the object library whose precompiled HEADER
# others reuse, compiled with the OPTIONS of the files that read it; nothing when it is not
# wanted.
function(_vs_pch name header compilers)
  _vs_pch_wanted(wanted "${compilers}")
  if(NOT wanted)
    return()
  endif()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_precompile_headers(${name} PRIVATE ${header})
  target_compile_options(${name} PRIVATE ${ARGN})
endfunction()

# The toolkit's header, read once for the files of the text UI (compiled as vs_library).
function(vs_toolkit_pch)
  _vs_pch(vs_toolkit_pch <final/final.h> GNU -Wall -Wextra -Werror)
endfunction()

# vs_library(NAME SOURCES... [DEPS libs...])
function(vs_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${VS_GEN})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Werror)
  # The files of the text UI read the toolkit's precompiled header; the others do not.
  if(TARGET vs_toolkit_pch)
    set(ui FALSE)
    foreach(src ${A_SOURCES})
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE abs)
      set(text "")
      if(EXISTS ${abs} AND src MATCHES "\\.cpp$")
        file(READ ${abs} text)
      endif()
      if(text MATCHES "#include [<\"](controls/|final/)")
        set(ui TRUE)
      else()
        set_property(SOURCE ${src} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    if(ui)
      target_precompile_headers(${name} REUSE_FROM vs_toolkit_pch)
    endif()
  endif()
  # The fuzz targets must see the code under test, not only their harness.
  if(VS_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
endfunction()

# GoogleTest's header, read once for all the test cases.
function(vs_test_pch)
  # As the cases are compiled (see vs_test).
  _vs_pch(vs_test_pch <gtest/gtest.h> "GNU;Clang" -Wall -Wextra -Werror -O0)
  if(TARGET vs_test_pch)
    target_link_libraries(vs_test_pch PRIVATE GTest::gtest)
  endif()
  # Under clang the tests that link the toolkit are C++17 (cmake/toolkit.cmake), and read
  # a header made at their level.
  if(TARGET vs_test_pch AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    _vs_pch(vs_test_pch17 <gtest/gtest.h> Clang -Wall -Wextra -Werror -O0)
    target_link_libraries(vs_test_pch17 PRIVATE GTest::gtest)
    set_target_properties(vs_test_pch17 PROPERTIES CXX_STANDARD 17)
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
    elseif(TARGET vs_test_pch)
      set_property(SOURCE ${src} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  if(TARGET vs_test_pch)
    target_precompile_headers(${name} REUSE_FROM vs_test_pch)
  endif()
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
  # A build that runs only the unit and fuzz labels (the sanitizer build) leaves the
  # others out of its default target.
  if("integration" IN_LIST A_LABELS AND NOT VS_INTEGRATION_TESTS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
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
