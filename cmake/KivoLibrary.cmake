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

# tests/<dir>/*.cpp form one fast test program, tests/<dir>/slow/*.cpp one
# labelled "slow" (real media, display or sound server).
function(kivo_tests dir)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB fast CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  file(GLOB slow CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/slow/*.cpp)
  if(fast)
    add_executable(test_${dir} ${fast})
    target_link_libraries(test_${dir} PRIVATE ${ARG_LINK} kivo_testsupport GTest::gtest GTest::gmock)
    # Quick tests draw offscreen; only the slow set talks to the X display.
    # Listed when ctest runs, not at build time: building never runs a test program.
    gtest_discover_tests(test_${dir} PROPERTIES LABELS fast TIMEOUT 120 ENVIRONMENT QT_QPA_PLATFORM=offscreen
                         DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endif()
  if(slow)
    add_executable(test_${dir}_slow ${slow})
    target_link_libraries(test_${dir}_slow PRIVATE ${ARG_LINK} kivo_testsupport GTest::gtest GTest::gmock)
    # Slow tests share one X display and sound server, and some of them move
    # the pointer and type: they take turns.
    gtest_discover_tests(test_${dir}_slow PROPERTIES LABELS slow TIMEOUT 300 RESOURCE_LOCK xdisplay
                         DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()
