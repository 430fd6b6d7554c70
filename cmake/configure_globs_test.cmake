# Fails when a glob that decides whether the build configures again lists a
# file that installing the page's packages, building or testing writes
# (node_modules/, dist/, test-artifacts/, the build tree): each install or
# build would then configure again.
#
#   cmake -DTM_BUILD_DIR=<build tree> -P cmake/configure_globs_test.cmake
file(READ "${TM_BUILD_DIR}/CMakeFiles/VerifyGlobs.cmake" globs)
string(REGEX MATCHALL "\n  \"[^\"]*\"" listed "${globs}")
set(written "")
foreach(entry ${listed})
  string(STRIP "${entry}" path)
  if(path MATCHES "/(node_modules|dist|test-artifacts)/" OR path MATCHES "^\"${TM_BUILD_DIR}/")
    list(APPEND written "${path}")
  endif()
endforeach()
list(LENGTH listed count)
if(written)
  list(LENGTH written n)
  list(GET written 0 first)
  message(FATAL_ERROR "${n} of the ${count} files the configure globs list are written by an install "
    "or a build, such as ${first}: glob only the sources")
endif()
message(STATUS "the configure globs list ${count} files, none written by an install or a build")
