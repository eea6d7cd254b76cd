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
#     Builds <Name>Tests from the module's tests/ folder and registers it with CTest, one process per group of
#     DESKLOOM_SUITE_GROUP_SIZE consecutive suites (<Name>Tests.<First>..<Last>), and once more as a whole
#     (<Name>Tests.whole), so state that one case leaves behind fails the run.
#
#   deskloom_target_build_settings(<target>)
#     Settings every target of ours shares (-Og in the sanitizer build, its unity batches).
#
#   deskloom_build_path(<target> <MACRO> <function> <path>)
#     <MACRO> in <target>'s code yields <path> (a folder or program of the checkout or build tree) at run time,
#     keeping the path off the compile command line.

# Consecutive test suites run by ctest in one process: each process pays the sanitizer runtime's start and leak check.
set(DESKLOOM_SUITE_GROUP_SIZE 8 CACHE STRING "Test suites per ctest process")

set(DESKLOOM_TEST_ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;QT_QPA_PLATFORM=offscreen")

function(deskloom_target_build_settings target)
    # The sanitizer build's cost is the optimiser's back end over instrumented code; -Og keeps the flow analysis the
    # warnings need and compiles about a third faster than -O1, for the same tests and sanitizers.
    target_compile_options(${target} PRIVATE $<$<CONFIG:CI>:-Og>)
    if(DESKLOOM_UNITY_BUILD)
        # Batched once the folder has given the target all its sources.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL _deskloom_batch_sources [[${target}]])")
    endif()
endfunction()

# Unity batches of our own rather than CMake's: each batch includes its sources by their path from the repository
# root ("WindowTools/tests/X.cpp", found through the root include folder), so a batch's text is the same in every
# clone and ccache's direct mode serves a clean clone from a build made in another folder. CMake writes absolute
# paths there, which made every batch of a new clone a direct-mode miss.
function(_deskloom_batch_sources target)
    get_target_property(_sources ${target} SOURCES)
    get_target_property(_target_dir ${target} SOURCE_DIR)
    set(_batchable "")
    foreach(_source IN LISTS _sources)
        if(NOT _source MATCHES "\\.(cpp|cxx|cc)$")
            continue()
        endif()
        cmake_path(ABSOLUTE_PATH _source BASE_DIRECTORY "${_target_dir}" NORMALIZE OUTPUT_VARIABLE _absolute)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${_absolute}" NORMALIZE _in_repository)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${_absolute}" NORMALIZE _in_build)
        get_source_file_property(_generated "${_absolute}" TARGET_DIRECTORY ${target} GENERATED)
        # Sources the build writes keep their own translation unit.
        if(_in_repository AND NOT _in_build AND NOT _generated)
            list(APPEND _batchable "${_absolute}")
        endif()
    endforeach()
    list(LENGTH _batchable _count)
    if(_count LESS 2)
        return()
    endif()
    set(_folder "${CMAKE_CURRENT_BINARY_DIR}/DeskloomUnity/${target}")
    set(_batch_files "")
    set(_batch_text "")
    set(_in_batch 0)
    set(_index 0)
    # Inside a batch the compiler takes each source for a header and flags every lambda that a header template (a
    # coroutine frame) holds as a field of no linkage. Compiled alone, the same source is the main file and nothing is
    # flagged, so the batch keeps the per-file diagnostics.
    set(_before "")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(_before "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"\n")
    endif()
    foreach(_source IN LISTS _batchable)
        cmake_path(RELATIVE_PATH _source BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE _relative)
        string(APPEND _batch_text "${_before}#include \"${_relative}\"\n")
        math(EXPR _in_batch "${_in_batch} + 1")
        if(_in_batch EQUAL DESKLOOM_UNITY_BATCH_SIZE)
            _deskloom_write_batch("${_folder}/unity_${_index}.cxx" "${_batch_text}")
            list(APPEND _batch_files "${_folder}/unity_${_index}.cxx")
            math(EXPR _index "${_index} + 1")
            set(_batch_text "")
            set(_in_batch 0)
        endif()
    endforeach()
    if(_in_batch GREATER 0)
        _deskloom_write_batch("${_folder}/unity_${_index}.cxx" "${_batch_text}")
        list(APPEND _batch_files "${_folder}/unity_${_index}.cxx")
    endif()
    set_source_files_properties(${_batchable} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
    target_sources(${target} PRIVATE ${_batch_files})
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# A path of this checkout or build tree for `target`'s code: `macro` becomes a call of
# CoreSupport::BuildPaths::`function` (CoreSupport/BuildPaths.hpp), defined in a small source of the target's own
# that the build writes. On the command line of every source the path made each batch of the target a cache miss in
# any other clone; now only that one small source differs. `value` may hold generator expressions.
function(deskloom_build_path target macro function value)
    set(_file "${CMAKE_CURRENT_BINARY_DIR}/DeskloomBuildPaths/${target}_${function}.cpp")
    file(GENERATE OUTPUT "${_file}" CONTENT
        "#include \"CoreSupport/BuildPaths.hpp\"\n\nconst char* CoreSupport::BuildPaths::${function}() {\n    return R\"deskloom(${value})deskloom\";\n}\n")
    set_source_files_properties("${_file}" TARGET_DIRECTORY ${target} PROPERTIES GENERATED ON)
    target_sources(${target} PRIVATE "${_file}")
    target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_definitions(${target} PRIVATE "${macro}=(::CoreSupport::BuildPaths::${function}())")
    get_target_property(_included ${target} DESKLOOM_BUILD_PATHS_INCLUDED)
    if(NOT _included)
        # The include is named from the repository root, so the command line is the same in every clone.
        target_compile_options(${target} PRIVATE "SHELL:-include CoreSupport/BuildPaths.hpp")
        set_target_properties(${target} PROPERTIES DESKLOOM_BUILD_PATHS_INCLUDED ON)
    endif()
endfunction()

# Rewrites a batch only when its text changes, so configuring again rebuilds nothing.
function(_deskloom_write_batch path text)
    set(_text "/* generated by the build: one unity batch */\n${text}")
    if(EXISTS "${path}")
        file(READ "${path}" _existing)
        if(_existing STREQUAL _text)
            return()
        endif()
    endif()
    file(WRITE "${path}" "${_text}")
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
    # The leak checker misreads the thread-local block of a library opened after start: libjpeg, opened by the
    # JPEG image plugin, makes its check at exit crash or not depending on the heap's layout. Loaded with the
    # executable, its block is part of the static one the checker reads correctly.
    if(CMAKE_BUILD_TYPE STREQUAL "CI")
        find_library(DESKLOOM_JPEG_RUNTIME NAMES libjpeg.so.62 jpeg)
        if(DESKLOOM_JPEG_RUNTIME)
            target_link_libraries(${_target} PRIVATE
                "-Wl,--push-state,--no-as-needed" "${DESKLOOM_JPEG_RUNTIME}" "-Wl,--pop-state")
        endif()
    endif()
    # One process per group of suites, listed from the executable when ctest starts (see DeskloomSuiteTests.cmake).
    set(_include "${CMAKE_CURRENT_BINARY_DIR}/${_target}_suites_include.cmake")
    file(GENERATE OUTPUT "${_include}" CONTENT
"set(DESKLOOM_SUITE_EXECUTABLE [==[$<TARGET_FILE:${_target}>]==])
set(DESKLOOM_SUITE_WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(DESKLOOM_SUITE_LIST_FILE [==[${CMAKE_CURRENT_BINARY_DIR}/${_target}_suite_groups_${DESKLOOM_SUITE_GROUP_SIZE}.cmake]==])
set(DESKLOOM_SUITE_ENVIRONMENT [==[${DESKLOOM_TEST_ENVIRONMENT}]==])
set(DESKLOOM_SUITE_TIMEOUT 900)
set(DESKLOOM_SUITE_GROUP_SIZE ${DESKLOOM_SUITE_GROUP_SIZE})
set(DESKLOOM_SUITE_CMAKE [==[${CMAKE_COMMAND}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/DeskloomSuiteTests.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
    # The whole executable in one process: a case that leaves state behind (a held clock, a thread, a global)
    # breaks a later case here even though each passes alone. Started first, as it is the longest. Only failures
    # are printed: the cases' own lines are in the per-case tests.
    add_test(NAME ${_target}.whole COMMAND ${_target} --gtest_brief=1)
    set_tests_properties(${_target}.whole PROPERTIES
        TIMEOUT 1800
        COST 1000
        LABELS whole
        ENVIRONMENT "${DESKLOOM_TEST_ENVIRONMENT}")
endfunction()
