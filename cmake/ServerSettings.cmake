# The maker's server: its base address and the public key that verifies the data it signs.
# Both are build settings compiled into the program: a value that a user or anybody who can
# write the database may change never decides where the access token goes or which
# signatures count. The defaults live in config/: no address (the program then says that it
# downloads nothing), and a key whose private half was never kept, so nothing verifies until
# a build names the maker's key.
file(READ "${PROJECT_SOURCE_DIR}/config/server-url.txt" _default_url)
string(STRIP "${_default_url}" _default_url)
file(READ "${PROJECT_SOURCE_DIR}/config/server-public-key.hex" _default_key)
string(STRIP "${_default_key}" _default_key)
set(KOLVARINA_SERVER_URL "${_default_url}" CACHE STRING
    "Base address of the maker's server: https://..., ending with /; empty: none")
set(KOLVARINA_SERVER_PUBLIC_KEY "${_default_key}" CACHE STRING
    "Public P-256 key of the maker's server: 128 hexadecimal digits, X then Y")

if(NOT KOLVARINA_SERVER_URL STREQUAL ""
   AND NOT KOLVARINA_SERVER_URL MATCHES "^https://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+/$")
    message(FATAL_ERROR
        "KOLVARINA_SERVER_URL must be an https:// address ending with / (or empty)")
endif()
string(TOLOWER "${KOLVARINA_SERVER_PUBLIC_KEY}" _key)
string(LENGTH "${_key}" _len)
if(NOT _len EQUAL 128 OR NOT _key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "KOLVARINA_SERVER_PUBLIC_KEY must be 128 hexadecimal digits")
endif()
set(_key_bytes "")
foreach(_i RANGE 0 63)
    math(EXPR _pos "${_i} * 2")
    string(SUBSTRING "${_key}" ${_pos} 2 _b)
    string(APPEND _key_bytes "0x${_b}, ")
endforeach()

file(CONFIGURE OUTPUT "${KOLVARINA_GENERATED_DIR}/uServerSettings.h" CONTENT
"#pragma once
// Generated from the build settings KOLVARINA_SERVER_URL and KOLVARINA_SERVER_PUBLIC_KEY;
// do not edit.
namespace ServerSettings {
inline constexpr char BaseUrl[] = \"${KOLVARINA_SERVER_URL}\";
inline constexpr unsigned char PublicKey[64] = {${_key_bytes}};
}
")
