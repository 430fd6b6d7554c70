# One folder is one module: every *.cpp in it builds the module's library and
# every *_test.cpp builds its test executable, registered with CTest.
#
# A launcher module's page commands (its commands*.cpp: the adapter between
# the page's command layer and the module's own work) build a library of
# their own, <name>_commands, on the module and launcher_command. Only the
# composition root (launcher/src/lib) and the module's tests link it, so the
# module itself never reaches the page's wire.
#
# A module's *_keyring_test.cpp files, the cases that need the Secret Service
# of scripts/test-services, build a test program of their own,
# <name>_keyring_test (labels unit and keyring), so the module's other cases
# run anywhere.
#
#   tm_module(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [TEST_LABELS <labels>...])

# Under clang (every tree scripts/setup configures), headers compiled once per tree
# and reused by every unit of a kind of code (one compiled header cannot serve
# both the shipped code's flags and the test code's): the standard library
# and JSON for the modules, also the test framework for test code: parsing
# them was most of a small test unit's compile time. Only headers from outside
# this project, so a change to our own rebuilds no more than includes it.
# GCC's compiled header is a large image that every unit loads whole, and a
# GCC tree with it built no faster, so GCC trees go without. Every target that reuses one must
# compile with its owner's options; clang refuses a mismatch instead of
# quietly building without. TM_SHARED_HEADERS (CMakeLists.txt) says whether
# this tree has them.
function(tm_shared_headers target owner)
  if(NOT TM_SHARED_HEADERS)
    return()
  endif()
  # POSIX threads for all, as the GTK and test framework users have anyway.
  target_compile_options(${target} PRIVATE -pthread)
  # Without the headers' times in it the compiled header is the same bytes
  # from build to build, which the compile cache needs to reuse its users.
  target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  if(target STREQUAL owner)
    # A compiled header names the files it was made from by their full path,
    # in this tree's folder, and clang needs them where it names them: one
    # that the compile cache brought from a build in another folder would
    # name files that may be gone. So it is always compiled here (once per
    # tree, a few seconds), and its users hit the cache only in this folder.
    set_target_properties(${owner} PROPERTIES CXX_COMPILER_LAUNCHER "")
  else()
    target_precompile_headers(${target} REUSE_FROM ${owner})
  endif()
endfunction()

# Marks test code (the tests, their fakes and helpers, and the programs that
# drive the launcher in tests): it compiles at the test level of this tree
# (CMakeLists.txt), and TM_TEST_CODE opens the test doors to the process-wide
# facts (base/pass/root_pass.h). The modules a test links keep the flags they
# ship with, and the programs (the launcher, the setup program and the
# launcher with test hooks that the window tests start) are built from module
# code alone. An inline function or template that a test and a module both use
# may reach the test executable as the test's copy.
function(tm_test_code target)
  set_target_properties(${target} PROPERTIES TM_TEST_CODE ON)
  target_compile_definitions(${target} PRIVATE TM_TEST_CODE)
  if(TM_SHARED_HEADERS)
    # The test framework's own options for all test code (its helpers too),
    # as the compiled test headers were built with them.
    target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
    tm_shared_headers(${target} tm_test_headers)
  endif()
endfunction()

function(tm_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS;TEST_LABELS;TEST_ENV" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB keyring_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_keyring_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  if(keyring_tests)
    list(REMOVE_ITEM tests ${keyring_tests})
  endif()
  set(adapter "")
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "^${PROJECT_SOURCE_DIR}/launcher/src/")
    file(GLOB adapter CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/commands*.cpp)
    if(tests AND adapter)
      list(REMOVE_ITEM adapter ${tests})
    endif()
    if(adapter)
      list(REMOVE_ITEM srcs ${adapter})
    endif()
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    tm_shared_headers(${name} tm_module_headers)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  set(commands "")
  if(adapter)
    set(commands ${name}_commands)
    add_library(${commands} STATIC ${adapter})
    tm_shared_headers(${commands} tm_module_headers)
    target_include_directories(${commands} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${commands} PUBLIC ${name} launcher_command)
  endif()
  if(tests AND TM_BUILD_TESTS)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${commands} tm_testing GTest::gmock GTest::gtest_main ${M_TEST_DEPS})
    tm_test_code(${name}_test)
    set(labels unit ${M_TEST_LABELS})
    gtest_discover_tests(${name}_test
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${name}."
      TEST_LIST ${name}_TESTS
      PROPERTIES TIMEOUT ${TM_UNIT_TEST_TIMEOUT} ENVIRONMENT "${M_TEST_ENV}")
    # Labels are a list, which gtest_discover_tests flattens; set them after
    # discovery instead.
    set(display "")
    if("gui" IN_LIST labels)
      tm_display_test(${name}_test)
      set(display " ${TM_DISPLAY_SLOT}")
    elseif("keyring" IN_LIST labels)
      set(display " ${TM_SERVICES_FIXTURE}")
    endif()
    if("keyring" IN_LIST labels)
      tm_keyring_test(${name}_test)
    endif()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake
      "set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"${display})\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  endif()
  if(keyring_tests AND TM_BUILD_TESTS)
    add_executable(${name}_keyring_test ${keyring_tests})
    target_link_libraries(${name}_keyring_test PRIVATE ${name} tm_testing GTest::gtest_main ${M_TEST_DEPS})
    tm_test_code(${name}_keyring_test)
    tm_keyring_test(${name}_keyring_test)
    gtest_discover_tests(${name}_keyring_test
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${name}_keyring."
      TEST_LIST ${name}_keyring_TESTS
      PROPERTIES TIMEOUT ${TM_UNIT_TEST_TIMEOUT})
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_keyring_labels.cmake
      "set_tests_properties(\${${name}_keyring_TESTS} PROPERTIES LABELS \"unit;keyring\" ${TM_SERVICES_FIXTURE})\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_keyring_labels.cmake)
  endif()
endfunction()

# The order CTest starts tests in when it has no times of an earlier run (a
# fresh build tree, as in CI): the highest COST first, and a test waits until
# enough slots are free at once for it. The tests on a test display take
# turns on it, so they form chains that no number of cores shortens; started
# last, they would run alone at the end of each run. They start first, the
# page's suites (the longest tests, two slots each) next, then the tests that
# start the program or the compiler (up to a minute each), and the rest fill
# the other slots around them.
set(TM_FIRST_TEST_COST 2000)  # the page's build, which runs alone
set(TM_DISPLAY_TEST_COST 1000)
set(TM_BROWSER_SUITE_COST 500)
set(TM_LONG_TEST_COST 100)

# How long a module's test may run before CTest ends it: a guard against a
# hang, not a measure of speed. The heaviest tests (a whole install against a
# hostile game folder) take minutes in the sanitizer tree on a loaded machine;
# the guard stays well clear of that.
if(TM_SANITIZE)
  set(TM_UNIT_TEST_TIMEOUT 600)
else()
  set(TM_UNIT_TEST_TIMEOUT 300)
endif()

# The tests that need what scripts/test-services starts (a display, a session
# bus, a keyring) require the fixture of one test whose name says so (its
# command: cmake/test_services_check.sh). CTest runs that test first and with
# any of them, whatever -R or -L picks; outside the script it fails, and CTest
# runs none of them, naming it beside each ("Failed test dependencies"). The
# programs also stop as they load when run alone outside it
# (testing/test_services.h). TM_SERVICES_FIXTURE goes into their properties.
set(TM_SERVICES_FIXTURE_NAME "keyring_and_window_tests_run_inside_scripts/test-services")
set(TM_SERVICES_FIXTURE "FIXTURES_REQUIRED tm_test_services")

# A test that looks at the windows of a test display holds one of the
# displays scripts/test starts (CTest's "displays" slots, one per display) for
# as long as it runs, and takes that display, its session bus and keyring as
# it loads; given no slot (CTest run without scripts/test's resource file), it
# takes a display of its own (testing/display_slot.cpp). TM_DISPLAY_SLOT goes
# into the test's properties.
set(TM_DISPLAY_SLOT "RESOURCE_GROUPS displays:1 COST ${TM_DISPLAY_TEST_COST} ${TM_SERVICES_FIXTURE}")
function(tm_display_test target)
  target_link_libraries(${target} PRIVATE tm_testing_display)
endfunction()

# A test that stores into the test keyring: outside scripts/test-services it
# stops as it loads, saying what to run instead of failing case by case.
function(tm_keyring_test target)
  target_link_libraries(${target} PRIVATE tm_testing_keyring)
endfunction()

# Adds every direct sub-folder of <dir> that has a CMakeLists.txt, so a new
# module needs no edit outside its own folder.
function(tm_add_modules_under dir)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Gives a test the paths it needs as compile definitions relative to the
# folder of its own executable, which it resolves at run time (beside
# /proc/self/exe). No absolute path of this checkout enters the compile, so a
# clone in another folder hits the compile cache for these tests too.
#
#   tm_test_paths(<test target> <NAME> <absolute path or generator expression> ...)
function(tm_test_paths target)
  set(defs "")
  while(ARGN)
    list(POP_FRONT ARGN name path)
    list(APPEND defs "${name}=\"$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>\"")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${defs})
endfunction()
