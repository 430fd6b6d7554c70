# Deployment values: set them when building a release for the community, e.g.
#   cmake -DTM_SITE_BASE=https://example.org -DTM_GAME_SERVER_HOST=play.example.org ...
# The defaults are neutral on purpose, so an unconfigured build says so.
set(TM_SITE_BASE "https://zelkrp.example" CACHE STRING "Base address of the community website (no trailing slash)")
set(TM_GAME_SERVER_HOST "192.0.2.10" CACHE STRING "Default game-server host")
set(TM_DISCORD_INVITE "https://discord.example/invite/zelkrp" CACHE STRING "Discord invite address (default supportUrl)")
set(TM_AZURE_CLIENT_ID "VUL_IN_AZURE_CLIENT_ID" CACHE STRING "Azure application (client) id")
set(TM_UPDATE_PUBKEY "" CACHE STRING "Update-signing public key (minisign public key, base64 line)")

configure_file(${PROJECT_SOURCE_DIR}/cmake/deployment.h.in ${PROJECT_BINARY_DIR}/generated/deployment.h @ONLY)
