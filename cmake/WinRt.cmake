# The few files that use the Windows SDK's WinRT headers. Those headers are written for
# Microsoft's compiler (opaque enum typedefs, __declspec(uuid)), which GCC rejects and clang
# accepts with its Microsoft extensions, so these files are compiled by clang for the same
# mingw-w64 target, against the same C++ library, and linked with everything else. Only plain
# types cross between the two compilers' code.
#
#   QUORVEL_WINRT_SDK  the SDK's winrt folder (scripts/windows-sdks --winrt-idl)
#   quorvel_winrt_object(out_var source [include dirs...]): the object file of source
include_guard(GLOBAL)
set(QUORVEL_WINRT_SDK "" CACHE PATH
    "The Windows SDK's winrt folder (scripts/windows-sdks --winrt-idl); empty: no toasts")
if(NOT QUORVEL_WINRT_SDK)
  return()
endif()
find_program(QUORVEL_WINRT_CLANG NAMES clang++ clang++-14 REQUIRED)
set(QUORVEL_WINRT_FORWARDING "${CMAKE_BINARY_DIR}/generated/winrt-forwarding" CACHE INTERNAL "")
add_custom_command(
  OUTPUT "${QUORVEL_WINRT_FORWARDING}.stamp"
  COMMAND "${CMAKE_COMMAND}" "-DSDK=${QUORVEL_WINRT_SDK}" "-DFOLDER=${QUORVEL_WINRT_FORWARDING}"
          "-DSTAMP=${QUORVEL_WINRT_FORWARDING}.stamp" -P "${PROJECT_SOURCE_DIR}/cmake/WinRtForwarding.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/WinRtForwarding.cmake"
  COMMENT "Linking the WinRT headers' other letter cases")
add_custom_target(quorvel_winrt_forwarding DEPENDS "${QUORVEL_WINRT_FORWARDING}.stamp")

# The C++ library of the posix thread model, as the GCC side uses it.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=include/c++
                OUTPUT_VARIABLE cxx_include OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QUORVEL_WINRT_CXX_INCLUDE "${cxx_include}" CACHE INTERNAL "")
set(QUORVEL_WINRT_FLAGS
  --target=x86_64-w64-mingw32 -std=c++20 -O2 -fms-extensions -fno-rtti -fno-exceptions
  -nostdinc++ -isystem "${QUORVEL_WINRT_CXX_INCLUDE}" -isystem "${QUORVEL_WINRT_CXX_INCLUDE}/x86_64-w64-mingw32"
  -isystem "${QUORVEL_WINRT_FORWARDING}" -isystem "${QUORVEL_WINRT_SDK}"
  -DUNICODE -D_UNICODE -DNOMINMAX -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00
  -Wall -Wextra -Werror -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast
  -Woverloaded-virtual -Wimplicit-fallthrough -Wformat=2 -Wno-missing-field-initializers
  CACHE INTERNAL "")

function(quorvel_winrt_object out_var source)
  file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
  string(MAKE_C_IDENTIFIER "${relative}" id)
  set(object "${CMAKE_BINARY_DIR}/winrt-objects/${id}.obj")
  set(includes "-I${PROJECT_SOURCE_DIR}/src")
  foreach(folder IN LISTS ARGN)
    list(APPEND includes "-I${folder}")
  endforeach()
  file(RELATIVE_PATH object_for_depfile "${CMAKE_BINARY_DIR}" "${object}")
  add_custom_command(
    OUTPUT "${object}"
    COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} "${QUORVEL_WINRT_CLANG}" ${QUORVEL_WINRT_FLAGS} ${includes}
            -MD -MF "${object}.d" -MT "${object_for_depfile}" -c "${source}" -o "${object}"
    DEPENDS "${source}" "${QUORVEL_WINRT_FORWARDING}.stamp" quorvel_winrt_forwarding
    DEPFILE "${object}.d"
    COMMENT "Building ${relative} against the WinRT headers"
    VERBATIM)
  set(${out_var} "${object}" PARENT_SCOPE)
endfunction()
