# Build-time settings: the program reads none at run time.
set(QUORVEL_BACKEND "gtk" CACHE STRING "Platform backend")
set_property(CACHE QUORVEL_BACKEND PROPERTY STRINGS gtk win32)
set(_quorvel_backends gtk win32)
if(NOT QUORVEL_BACKEND IN_LIST _quorvel_backends)
  message(FATAL_ERROR "QUORVEL_BACKEND must be one of: ${_quorvel_backends} (got '${QUORVEL_BACKEND}')")
endif()

set(QUORVEL_CLOUD_HOST "studio.quorvel.com" CACHE STRING "Host of the cloud origin (https, default port)")
set(QUORVEL_UPDATE_HOST "downloads.larkspan.com" CACHE STRING "Host of the update server")
file(READ "${CMAKE_CURRENT_LIST_DIR}/../keys/update.pub.b64" _quorvel_default_pubkey)
string(STRIP "${_quorvel_default_pubkey}" _quorvel_default_pubkey)
set(QUORVEL_UPDATE_PUBKEY "${_quorvel_default_pubkey}" CACHE STRING
    "Update-signing public key: the Base64 text of the minisign public key file")

if(NOT QUORVEL_CLOUD_HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "QUORVEL_CLOUD_HOST must be a lower-case host name (got '${QUORVEL_CLOUD_HOST}')")
endif()
if(QUORVEL_UPDATE_HOST STREQUAL QUORVEL_CLOUD_HOST)
  message(FATAL_ERROR "the update server must be a host other than the cloud host")
endif()

set(QUORVEL_CLOUD_ORIGIN "https://${QUORVEL_CLOUD_HOST}")

if(WIN32)
  # The Windows API in its UTF-16 form, Windows 10 and later, without the min/max macros;
  # each file includes the headers beyond windows.h that it uses.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()
