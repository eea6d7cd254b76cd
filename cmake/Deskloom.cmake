# Helpers shared by every module.
#
#   deskloom_add_module(NAME <Name> [DIR <dir>] [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...]
#                       [KIND STATIC|SHARED] [EXCLUDE <regex>...]
#                       [VIEW_AREAS <folders>...] [VIEW_DEPENDS <targets>...])
#     One library target per module, built from every .cpp below the module's folder except tests/.
#     Includes are rooted at the repository. Sources in the VIEW_AREAS folders build a second target,
#     <Name>Views, the only one that links Qt Widgets, so the engine stays testable without a display.
#
#   deskloom_add_tests(NAME <Name> [DIR <dir>] [DEPENDS <targets>...])
#     Builds <Name>Tests from the module's tests/ folder and registers its cases with CTest, one process per case,
#     and once more as a whole (<Name>Tests.whole), so state that one case leaves behind fails the run.
#
#   deskloom_target_build_settings(<target>)
#     Settings every target of ours shares (its unity batches).

set(DESKLOOM_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;QT_QPA_PLATFORM=offscreen")

function(deskloom_target_build_settings target)
    # Inside a unity batch the compiler takes each source for a header and flags every lambda that a header template
    # (a coroutine frame) holds as a field of no linkage. Compiled alone, the same source is the main file and
    # nothing is flagged, so the batch keeps the per-file diagnostics.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD_CODE_BEFORE_INCLUDE "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"")
    endif()
endfunction()

function(deskloom_add_module)
    cmake_parse_arguments(ARG "" "NAME;DIR;KIND" "DEPENDS;PRIVATE_DEPENDS;EXCLUDE;VIEW_AREAS;VIEW_DEPENDS" ${ARGN})
    if(NOT ARG_DIR)
        set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    if(NOT ARG_KIND)
        set(ARG_KIND STATIC)
    endif()
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    list(FILTER _sources EXCLUDE REGEX "/tests/")
    foreach(_pattern IN LISTS ARG_EXCLUDE)
        list(FILTER _sources EXCLUDE REGEX "${_pattern}")
    endforeach()
    set(_view_sources "")
    foreach(_area IN LISTS ARG_VIEW_AREAS)
        set(_in_area ${_sources})
        list(FILTER _in_area INCLUDE REGEX "^${ARG_DIR}/${_area}/")
        list(APPEND _view_sources ${_in_area})
        list(FILTER _sources EXCLUDE REGEX "^${ARG_DIR}/${_area}/")
    endforeach()
    if(_view_sources)
        find_package(Qt6 REQUIRED COMPONENTS Widgets)
        add_library(${ARG_NAME}Views STATIC ${_view_sources})
        target_include_directories(${ARG_NAME}Views PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${ARG_NAME}Views PUBLIC ${ARG_NAME} Qt6::Widgets ${ARG_VIEW_DEPENDS})
        deskloom_target_build_settings(${ARG_NAME}Views)
    endif()
    if(_sources)
        add_library(${ARG_NAME} ${ARG_KIND} ${_sources})
        target_include_directories(${ARG_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
        deskloom_target_build_settings(${ARG_NAME})
    else()
        add_library(${ARG_NAME} INTERFACE)
        target_include_directories(${ARG_NAME} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPENDS})
    endif()
endfunction()

function(deskloom_add_tests)
    if(NOT DESKLOOM_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "NAME;DIR" "DEPENDS" ${ARGN})
    if(NOT ARG_DIR)
        set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    endif()
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp")
    set(_target ${ARG_NAME}Tests)
    add_executable(${_target} ${_sources})
    target_link_libraries(${_target} PRIVATE ${ARG_NAME} ${ARG_DEPENDS} TestSupport GTest::gmock)
    if(TARGET ${ARG_NAME}Views)
        target_link_libraries(${_target} PRIVATE ${ARG_NAME}Views)
    endif()
    deskloom_target_build_settings(${_target})
    gtest_discover_tests(${_target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES
            TIMEOUT 120
            ENVIRONMENT "${DESKLOOM_TEST_ENVIRONMENT}")
    # The whole executable in one process: a case that leaves state behind (a held clock, a thread, a global)
    # breaks a later case here even though each passes alone. Started first, as it is the longest. Only failures
    # are printed: the cases' own lines are in the per-case tests.
    add_test(NAME ${_target}.whole COMMAND ${_target} --gtest_brief=1)
    set_tests_properties(${_target}.whole PROPERTIES
        TIMEOUT 900
        COST 1000
        LABELS whole
        ENVIRONMENT "${DESKLOOM_TEST_ENVIRONMENT}")
endfunction()
