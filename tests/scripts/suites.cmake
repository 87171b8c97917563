# Run by ctest before the tests (see kivo_tests in cmake/KivoLibrary.cmake):
# lists a test program's suites and declares one ctest entry per suite, so a
# program starts once per suite instead of once per case. The list is kept
# beside the program and made again only when the program is newer.
#   PROGRAM  the test program       LIST    the file of entries to write
#   PREFIX   entry name prefix      LABEL   fast or slow
#   RUNNER   tests/scripts/run-program.sh   TIMEOUT  seconds per suite
#   CMAKE    the cmake program (ctest does not say)
if(NOT EXISTS "${LIST}" OR "${PROGRAM}" IS_NEWER_THAN "${LIST}" OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${LIST}")
  execute_process(
    COMMAND "${CMAKE}" -E env QT_QPA_PLATFORM=offscreen "${PROGRAM}" --gtest_list_tests
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE listedErrors
    RESULT_VARIABLE result
    TIMEOUT 120)
  set(entries "")
  if(NOT result EQUAL 0)
    # A program that cannot list its cases still gets an entry, which fails
    # and shows why, rather than vanishing from the suite.
    string(APPEND entries
      "add_test([==[${PREFIX}.list]==] \"${PROGRAM}\" --gtest_list_tests)\n"
      "set_tests_properties([==[${PREFIX}.list]==] PROPERTIES LABELS ${LABEL} ENVIRONMENT QT_QPA_PLATFORM=offscreen)\n")
  else()
    # Slow suites first: on a machine of few cores the long ones then run
    # beside the many short ones instead of after them.
    if(LABEL STREQUAL "slow")
      set(cost 100)
    else()
      set(cost 1)
    endif()
    string(REPLACE ";" "\\;" listed "${listed}")
    string(REPLACE "\n" ";" lines "${listed}")
    foreach(line IN LISTS lines)
      # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.
      # # TypeParam = ..."); case lines are indented.
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(name "${PREFIX}.${suite}")
        string(APPEND entries
          "add_test([==[${name}]==] \"${RUNNER}\" ${LABEL} \"${PROGRAM}\" [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${LABEL} TIMEOUT ${TIMEOUT} COST ${cost})\n")
      endif()
    endforeach()
  endif()
  file(WRITE "${LIST}" "${entries}")
endif()
include("${LIST}")
