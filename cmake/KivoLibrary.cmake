# One static library per folder under src/, sources picked up by glob so that a
# new class pair needs no edit here.
# A subfolder with a CMakeLists.txt of its own is a library of its own
# (src/platform/media and the like): its files stay out of the parent.
function(kivo_sources out)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(lists ${nested})
    get_filename_component(subdir ${lists} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${subdir}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(kivo_library name)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  kivo_sources(sources)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # A folder whose first code has not arrived yet.
    add_library(kivo_${name} INTERFACE)
    target_include_directories(kivo_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kivo_${name} INTERFACE ${ARG_LINK})
    return()
  endif()
  kivo_sources(sources)
  add_library(kivo_${name} STATIC ${sources})
  target_include_directories(kivo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kivo_${name} PUBLIC ${ARG_LINK})
endfunction()

# Test code is compiled for a quick build rather than for speed or a debugger:
# -O1 keeps the tests' own pixel and sample loops quick at far less cost than
# the product's -O2, and line tables (-g1) still give failures and backtraces
# their lines. Measured on a test file: a third less CPU than -O2 -g. (A
# precompiled header of gtest and Qt cost more to load than it saved.)
function(kivo_test_target target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1 -g1>)
endfunction()

# ctest entries of a test program, one per gtest suite: the program starts once
# per suite, and gtest's own output names the case that failed. The suites are
# listed when ctest starts (tests/scripts/suites.cmake), so building never runs
# a test program and a new suite needs no CMake edit. `split` names suites
# dealt into several entries ("Suite=N;...", see tests/scripts/suites.cmake);
# `gl` the suites whose display offers OpenGL.
function(kivo_test_suites target label timeout split gl)
  set(include "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(GENERATE OUTPUT "${include}" CONTENT
"cmake_policy(VERSION 3.25)
set(PROGRAM [==[$<TARGET_FILE:${target}>]==])
set(LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake]==])
set(PREFIX [==[${target}]==])
set(LABEL ${label})
set(TIMEOUT ${timeout})
set(RUNNER [==[${PROJECT_SOURCE_DIR}/tests/scripts/run-program.sh]==])
set(CMAKE [==[${CMAKE_COMMAND}]==])
set(SPLIT [==[${split}]==])
set(GL [==[${gl}]==])
include([==[${PROJECT_SOURCE_DIR}/tests/scripts/suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
endfunction()

# tests/<dir>/*.cpp form one fast test program, tests/<dir>/slow/*.cpp one
# labelled "slow" (real media, display or sound server).
function(kivo_tests dir)
  cmake_parse_arguments(ARG "" "" "LINK;SPLIT;SPLIT_SLOW;GL_SLOW" ${ARGN})
  # A sanitized program runs a few times slower.
  set(fastTimeout 600)
  set(slowTimeout 1500)
  if(KIVO_SANITIZE)
    set(fastTimeout 1800)
    set(slowTimeout 4500)
  endif()
  file(GLOB fast CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  file(GLOB slow CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/slow/*.cpp)
  if(fast)
    add_executable(test_${dir} ${fast})
    target_link_libraries(test_${dir} PRIVATE ${ARG_LINK} kivo_testsupport GTest::gtest GTest::gmock)
    kivo_test_target(test_${dir})
    # Quick tests draw offscreen; only the slow set talks to an X display.
    kivo_test_suites(test_${dir} fast ${fastTimeout} "${ARG_SPLIT}" "")
  endif()
  if(slow)
    add_executable(test_${dir}_slow ${slow})
    target_link_libraries(test_${dir}_slow PRIVATE ${ARG_LINK} kivo_testsupport GTest::gtest GTest::gmock)
    kivo_test_target(test_${dir}_slow)
    # Each slow suite brings up its own display and sound server, so they run
    # side by side (tests/scripts/run-program.sh).
    kivo_test_suites(test_${dir}_slow slow ${slowTimeout} "${ARG_SPLIT_SLOW}" "${ARG_GL_SLOW}")
  endif()
endfunction()
