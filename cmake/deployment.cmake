# Deployment values: set them when building a release for the community, e.g.
#   cmake -DTM_SITE_BASE=https://example.org -DTM_GAME_SERVER_HOST=play.example.org ...
# The defaults are neutral on purpose, so an unconfigured build says so.
# A value changed from its neutral default marks the build as one for the
# community (TM_DEPLOYMENT_CONFIGURED), which must then carry its own secrets.
set(TM_DEPLOYMENT_CONFIGURED OFF)
macro(tm_deployment_value var default doc)
  set(${var} "${default}" CACHE STRING "${doc}")
  if(NOT "${${var}}" STREQUAL "${default}")
    set(TM_DEPLOYMENT_CONFIGURED ON)
  endif()
endmacro()

tm_deployment_value(TM_SITE_BASE "https://zelkrp.example" "Base address of the community website (no trailing slash)")
tm_deployment_value(TM_GAME_SERVER_HOST "192.0.2.10" "Default game-server host")
tm_deployment_value(TM_DISCORD_INVITE "https://discord.example/invite/zelkrp" "Discord invite address (default supportUrl)")
tm_deployment_value(TM_AZURE_CLIENT_ID "VUL_IN_AZURE_CLIENT_ID" "Azure application (client) id")
tm_deployment_value(TM_UPDATE_PUBKEY "" "Update-signing public key (minisign public key, base64 line)")

configure_file(${PROJECT_SOURCE_DIR}/cmake/deployment.h.in ${PROJECT_BINARY_DIR}/generated/deployment.h @ONLY)

include(${CMAKE_CURRENT_LIST_DIR}/launch_key.cmake)
