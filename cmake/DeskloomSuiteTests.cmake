# Run by ctest (through a directory's TEST_INCLUDE_FILES) before it runs anything: registers one test per group of
# consecutive GoogleTest suites of a test executable, `<executable name>.<First>..<Last>` (`<executable name>.<Suite>`
# for a group of one), running `--gtest_filter=<First>.*:…:<Last>.*` in one process.
#
# Groups of suites rather than one process per suite (or per case): a sanitizer test executable costs about a second
# just to start (registering its instrumented globals) and to check for leaks at its end, which made up most of the
# test phase when each suite paid it. The list is read from the executable itself and kept next to it until the
# executable changes.
#
# Inputs (set by the including file): DESKLOOM_SUITE_EXECUTABLE, DESKLOOM_SUITE_WORKING_DIRECTORY,
# DESKLOOM_SUITE_LIST_FILE, DESKLOOM_SUITE_ENVIRONMENT (a list of NAME=value), DESKLOOM_SUITE_TIMEOUT,
# DESKLOOM_SUITE_GROUP_SIZE (suites per process) and DESKLOOM_SUITE_CMAKE (the cmake program: ctest does not define
# CMAKE_COMMAND).

cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

get_filename_component(_deskloom_name "${DESKLOOM_SUITE_EXECUTABLE}" NAME)

function(_deskloom_quote out value)
    # A bracket argument that no `]==]` inside the value can end.
    set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${DESKLOOM_SUITE_EXECUTABLE}")
    # Not built (yet): a test that says so instead of a silent hole in the run.
    add_test("${_deskloom_name}.not-built" "${DESKLOOM_SUITE_EXECUTABLE}")
elseif(NOT EXISTS "${DESKLOOM_SUITE_LIST_FILE}" OR "${DESKLOOM_SUITE_EXECUTABLE}" IS_NEWER_THAN "${DESKLOOM_SUITE_LIST_FILE}")
    set(_env_args "")
    foreach(_pair IN LISTS DESKLOOM_SUITE_ENVIRONMENT)
        list(APPEND _env_args "${_pair}")
    endforeach()
    # Listing needs no leak check; it is the executable's own start-up that is being paid for here.
    execute_process(
        COMMAND "${DESKLOOM_SUITE_CMAKE}" -E env ${_env_args} ASAN_OPTIONS=detect_leaks=0
                "${DESKLOOM_SUITE_EXECUTABLE}" --gtest_list_tests
        WORKING_DIRECTORY "${DESKLOOM_SUITE_WORKING_DIRECTORY}"
        OUTPUT_VARIABLE _listing
        ERROR_VARIABLE _listing_errors
        RESULT_VARIABLE _listing_result
        TIMEOUT 120)
    set(_content "")
    if(NOT _listing_result EQUAL 0)
        # Listing failed: one failing test runs the listing again, so its output shows in the run's log. Nothing is
        # kept, so the next run lists again.
        file(REMOVE "${DESKLOOM_SUITE_LIST_FILE}")
        add_test("${_deskloom_name}.list-tests" "${DESKLOOM_SUITE_EXECUTABLE}" --gtest_list_tests)
        set_tests_properties("${_deskloom_name}.list-tests" PROPERTIES
            WORKING_DIRECTORY "${DESKLOOM_SUITE_WORKING_DIRECTORY}" ENVIRONMENT "${DESKLOOM_SUITE_ENVIRONMENT}")
    else()
        string(REPLACE "\r" "" _listing "${_listing}")
        string(REPLACE ";" "\\;" _listing "${_listing}")
        string(REPLACE "\n" ";" _lines "${_listing}")
        set(_suites "")
        foreach(_line IN LISTS _lines)
            # Suite lines start at the margin and end with a dot, before an optional "  # TypeParam = …" comment.
            if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
                list(APPEND _suites "${CMAKE_MATCH_1}")
            endif()
        endforeach()
        list(REMOVE_DUPLICATES _suites)
        # Sorted, so a group's name gives the range its suites lie in.
        list(SORT _suites)
        _deskloom_quote(_exe "${DESKLOOM_SUITE_EXECUTABLE}")
        _deskloom_quote(_dir "${DESKLOOM_SUITE_WORKING_DIRECTORY}")
        # One argument holding the whole list: the property's value is a list of NAME=value.
        _deskloom_quote(_env "${DESKLOOM_SUITE_ENVIRONMENT}")
        list(LENGTH _suites _count)
        set(_first 0)
        while(_first LESS _count)
            math(EXPR _last "${_first} + ${DESKLOOM_SUITE_GROUP_SIZE} - 1")
            if(_last GREATER_EQUAL _count)
                math(EXPR _last "${_count} - 1")
            endif()
            list(SUBLIST _suites ${_first} ${DESKLOOM_SUITE_GROUP_SIZE} _group)
            list(GET _suites ${_first} _first_name)
            list(GET _suites ${_last} _last_name)
            if(_first EQUAL _last)
                set(_name "${_first_name}")
            else()
                set(_name "${_first_name}..${_last_name}")
            endif()
            list(TRANSFORM _group APPEND ".*")
            list(JOIN _group ":" _patterns)
            _deskloom_quote(_test "${_deskloom_name}.${_name}")
            _deskloom_quote(_filter "--gtest_filter=${_patterns}")
            string(APPEND _content "add_test(${_test} ${_exe} ${_filter})\n")
            string(APPEND _content "set_tests_properties(${_test} PROPERTIES WORKING_DIRECTORY ${_dir}"
                                   " TIMEOUT ${DESKLOOM_SUITE_TIMEOUT} ENVIRONMENT ${_env})\n")
            math(EXPR _first "${_last} + 1")
        endwhile()
        file(WRITE "${DESKLOOM_SUITE_LIST_FILE}" "${_content}")
    endif()
endif()

if(EXISTS "${DESKLOOM_SUITE_LIST_FILE}")
    include("${DESKLOOM_SUITE_LIST_FILE}")
endif()

cmake_policy(POP)
