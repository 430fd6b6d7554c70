# The seed of the key that signs every launch token: 32 bytes written as 64
# hexadecimal characters. A release build gives it through the environment
# variable TAVENMOOR_LAUNCH_KEY (preferred: it stays out of CMakeCache.txt) or
# as -DTAVENMOOR_LAUNCH_KEY=…. It is compiled in and never read at run time.
#
# Without it, a developer build makes a random seed for this build folder only
# (launch-key/seed, readable by its owner alone) and writes the matching public
# key to launch-key/public-key.txt when the launcher is built, for a developer's
# game client. A build for the community refuses to configure without a seed.
set(TAVENMOOR_LAUNCH_KEY "" CACHE STRING "Launch-token signing seed, 64 hexadecimal characters (or the environment variable of that name)")
mark_as_advanced(TAVENMOOR_LAUNCH_KEY)

set(TM_LAUNCH_KEY_DIR ${PROJECT_BINARY_DIR}/launch-key)
if(NOT EXISTS ${TM_LAUNCH_KEY_DIR})
  file(MAKE_DIRECTORY ${TM_LAUNCH_KEY_DIR})
endif()
file(CHMOD ${TM_LAUNCH_KEY_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(tm_launch_key "${TAVENMOOR_LAUNCH_KEY}")
if(tm_launch_key STREQUAL "" AND NOT "$ENV{TAVENMOOR_LAUNCH_KEY}" STREQUAL "")
  set(tm_launch_key "$ENV{TAVENMOOR_LAUNCH_KEY}")
endif()
if(tm_launch_key STREQUAL "")
  if(TM_DEPLOYMENT_CONFIGURED)
    message(FATAL_ERROR "A build for the community needs TAVENMOOR_LAUNCH_KEY (64 hex digits).")
  endif()
  set(tm_seed_file ${TM_LAUNCH_KEY_DIR}/seed)
  if(NOT EXISTS ${tm_seed_file})
    file(READ /dev/urandom tm_seed LIMIT 32 HEX)
    file(WRITE ${tm_seed_file} "${tm_seed}")
  endif()
  file(CHMOD ${tm_seed_file} PERMISSIONS OWNER_READ OWNER_WRITE)
  file(READ ${tm_seed_file} tm_launch_key)
  string(STRIP "${tm_launch_key}" tm_launch_key)
  message(STATUS "TAVENMOOR_LAUNCH_KEY is not set: using this build folder's development key")
endif()

string(LENGTH "${tm_launch_key}" tm_launch_key_length)
if(NOT tm_launch_key_length EQUAL 64 OR NOT tm_launch_key MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "TAVENMOOR_LAUNCH_KEY must be 64 hex digits")
endif()

# Only the launch-token module includes this header (from TM_LAUNCH_KEY_DIR).
file(CONFIGURE OUTPUT ${TM_LAUNCH_KEY_DIR}/launch_key.h CONTENT
"// Generated at configure time; holds a secret: never commit or copy it.
#pragma once
namespace launchguard::build {
inline constexpr char kLaunchKeySeedHex[] = \"${tm_launch_key}\";
}
")
file(CHMOD ${TM_LAUNCH_KEY_DIR}/launch_key.h PERMISSIONS OWNER_READ OWNER_WRITE)
unset(tm_launch_key)
