# Run by ctest before the tests (see kivo_tests in cmake/KivoLibrary.cmake):
# lists a test program's suites and declares one ctest entry per suite, so a
# program starts once per suite instead of once per case. The list is kept
# beside the program and made again only when the program is newer.
#   PROGRAM  the test program       LIST    the file of entries to write
#   PREFIX   entry name prefix      LABEL   fast or slow
#   RUNNER   tests/scripts/run-program.sh   TIMEOUT  seconds per suite
#   CMAKE    the cmake program (ctest does not say)
#   SPLIT    "Suite=N;..." suites whose cases are dealt into N entries, each
#            with services of its own, so one long suite does not hold up the
#            end of a run on many cores
#   GL       suites whose display offers OpenGL (the others start without it)
# ctest reads this outside any project: the policies are those of the build.
cmake_policy(VERSION 3.25)
# The list's first line keeps the split it was made for.
set(made "")
if(EXISTS "${LIST}")
  file(STRINGS "${LIST}" made LIMIT_COUNT 1)
endif()
if(NOT made STREQUAL "# split: ${SPLIT} gl: ${GL}" OR "${PROGRAM}" IS_NEWER_THAN "${LIST}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${LIST}")
  # The cases a filter picks, as the program itself reads the filter.
  function(kivo_listed_cases out filter)
    execute_process(
      COMMAND "${CMAKE}" -E env QT_QPA_PLATFORM=offscreen "${PROGRAM}" --gtest_list_tests "--gtest_filter=${filter}"
      OUTPUT_VARIABLE listed
      ERROR_VARIABLE listedErrors
      RESULT_VARIABLE result
      TIMEOUT 120)
    if(NOT result EQUAL 0)
      set(${out} "" PARENT_SCOPE)
      set(${out}_failed "${listedErrors}" PARENT_SCOPE)
      return()
    endif()
    string(REPLACE ";" "\\;" listed "${listed}")
    string(REPLACE "\n" ";" lines "${listed}")
    set(cases "")
    set(suite "")
    foreach(line IN LISTS lines)
      # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.
      # # TypeParam = ..."); case lines are indented ("  Case  # GetParam() = ...").
      if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        set(suite "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^  ([^ ]+)" AND suite)
        list(APPEND cases "${suite}.${CMAKE_MATCH_1}")
      endif()
    endforeach()
    set(${out} "${cases}" PARENT_SCOPE)
    set(${out}_failed "" PARENT_SCOPE)
  endfunction()

  # An entry that fails with `message`: a fault in the split shows in the run
  # instead of losing cases quietly.
  function(kivo_failing_entry name message)
    string(REPLACE "'" "" message "${message}")
    string(APPEND entries
      "add_test([==[${name}]==] bash -c [==[echo '${message}' >&2; exit 1]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${LABEL})\n")
    set(entries "${entries}" PARENT_SCOPE)
  endfunction()

  set(entries "# split: ${SPLIT} gl: ${GL}\n")
  kivo_listed_cases(all "*")
  if(all_failed)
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
    set(suites "")
    foreach(case IN LISTS all)
      string(REGEX REPLACE "\\.[^.]*$" "" suite "${case}")
      list(APPEND suites "${suite}")
    endforeach()
    list(REMOVE_DUPLICATES suites)
    set(splits "")
    foreach(split IN LISTS SPLIT)
      if(NOT split MATCHES "^(.+)=([0-9]+)$")
        kivo_failing_entry("${PREFIX}.split" "bad split '${split}': give Suite=N")
        continue()
      endif()
      set(suite "${CMAKE_MATCH_1}")
      set(parts ${CMAKE_MATCH_2})
      if(NOT suite IN_LIST suites)
        kivo_failing_entry("${PREFIX}.${suite}" "the split names ${suite}, which ${PREFIX} does not have")
        continue()
      endif()
      list(APPEND splits "${suite}")
      set(parts_${suite} ${parts})
    endforeach()

    foreach(suite IN LISTS GL)
      if(NOT suite IN_LIST suites)
        kivo_failing_entry("${PREFIX}.${suite}" "the OpenGL list names ${suite}, which ${PREFIX} does not have")
      endif()
    endforeach()

    foreach(suite IN LISTS suites)
      set(environment "")
      if(suite IN_LIST GL)
        set(environment " ENVIRONMENT KIVO_SUITE_GL=1")
      endif()
      if(NOT suite IN_LIST splits)
        set(name "${PREFIX}.${suite}")
        string(APPEND entries
          "add_test([==[${name}]==] \"${RUNNER}\" ${LABEL} \"${PROGRAM}\" [==[--gtest_filter=${suite}.*]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${LABEL} TIMEOUT ${TIMEOUT} COST ${cost}${environment})\n")
        continue()
      endif()
      # The suite's cases, dealt in turn into its parts.
      set(cases "")
      foreach(case IN LISTS all)
        string(REGEX REPLACE "\\.[^.]*$" "" caseSuite "${case}")
        if(caseSuite STREQUAL suite)
          list(APPEND cases "${case}")
        endif()
      endforeach()
      list(LENGTH cases count)
      set(parts ${parts_${suite}})
      if(parts GREATER count)
        set(parts ${count})
      endif()
      math(EXPR last "${parts} - 1")
      set(seen "")
      foreach(part RANGE ${last})
        set(filter "")
        set(index 0)
        foreach(case IN LISTS cases)
          math(EXPR turn "${index} % ${parts}")
          if(turn EQUAL part)
            list(APPEND filter "${case}")
          endif()
          math(EXPR index "${index} + 1")
        endforeach()
        list(JOIN filter ":" filter)
        # Each part as the program reads its filter: together the parts run
        # every case of the suite, each exactly once.
        kivo_listed_cases(picked "${filter}")
        list(APPEND seen ${picked})
        math(EXPR number "${part} + 1")
        set(name "${PREFIX}.${suite}.${number}of${parts}")
        string(APPEND entries
          "add_test([==[${name}]==] \"${RUNNER}\" ${LABEL} \"${PROGRAM}\" [==[--gtest_filter=${filter}]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES LABELS ${LABEL} TIMEOUT ${TIMEOUT} COST ${cost}${environment})\n")
      endforeach()
      set(once "${seen}")
      list(REMOVE_DUPLICATES once)
      list(SORT once)
      list(SORT seen)
      set(expected "${cases}")
      list(SORT expected)
      if(NOT seen STREQUAL expected OR NOT once STREQUAL seen)
        kivo_failing_entry("${PREFIX}.${suite}.split"
          "the parts of ${suite} do not run each of its cases exactly once: parts ran ${seen}, the suite has ${expected}")
      endif()
    endforeach()
  endif()
  file(WRITE "${LIST}" "${entries}")
endif()
include("${LIST}")
