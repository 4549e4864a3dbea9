# The container's built-in secret is a build setting, not a constant in the sources. Builds
# that must read each other's files use the same value; the default lives in
# config/container-secret.hex. It is compiled in as two tables whose XOR is the secret, so
# the plain value never stands in the binary as one run of bytes.
file(READ "${PROJECT_SOURCE_DIR}/config/container-secret.hex" _default_secret)
string(STRIP "${_default_secret}" _default_secret)
set(KOLVARINA_CONTAINER_SECRET "${_default_secret}" CACHE STRING
    "Built-in secret of the encrypted container: 64 hexadecimal digits")

string(TOLOWER "${KOLVARINA_CONTAINER_SECRET}" _secret)
string(LENGTH "${_secret}" _len)
if(NOT _len EQUAL 64 OR NOT _secret MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "KOLVARINA_CONTAINER_SECRET must be 64 hexadecimal digits")
endif()
string(SHA256 _mask "kolvarina-container-mask:${_secret}")

set(_table_a "")
set(_table_b "")
foreach(_i RANGE 0 31)
    math(EXPR _pos "${_i} * 2")
    string(SUBSTRING "${_secret}" ${_pos} 2 _s)
    string(SUBSTRING "${_mask}" ${_pos} 2 _m)
    math(EXPR _x "0x${_s} ^ 0x${_m}" OUTPUT_FORMAT HEXADECIMAL)
    string(APPEND _table_a "0x${_m}, ")
    string(APPEND _table_b "${_x}, ")
endforeach()

set(KOLVARINA_GENERATED_DIR "${PROJECT_BINARY_DIR}/generated")
file(CONFIGURE OUTPUT "${KOLVARINA_GENERATED_DIR}/uBuiltInSecretTables.h" CONTENT
"#pragma once
// Generated from the build setting KOLVARINA_CONTAINER_SECRET; do not edit.
#include <cstdint>
namespace BuiltInSecretTables {
inline constexpr std::uint8_t TableA[32] = {${_table_a}};
inline constexpr std::uint8_t TableB[32] = {${_table_b}};
}
")
