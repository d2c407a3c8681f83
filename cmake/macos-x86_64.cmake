# Cross-builds libPravikDataChannel.dylib for x86-64 macOS 11 or newer.
#
# -DPRAVIK_MACOS_TOOLCHAIN=<dir> names what scripts/test-macos prepares there:
# bin/x86_64-macos-cc and bin/x86_64-macos-c++, which compile with Zig's clang
# against the macOS headers Zig ships and link with clang and ld64.lld against
# sdk/ (libSystem's stub) and Zig's static, hidden libc++. Nothing of Apple's
# SDK is used.
# The oldest macOS the library runs on (scripts/test-macos puts it in the
# compilers' triple; the tests check the library says so).
set(PRAVIK_MACOS_MINIMUM 11.0)

set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
# Darwin 20 is macOS 11; CMake would otherwise ask this machine's sw_vers.
set(CMAKE_SYSTEM_VERSION 20.0)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PRAVIK_MACOS_TOOLCHAIN)
if(NOT IS_DIRECTORY "${PRAVIK_MACOS_TOOLCHAIN}/bin")
	message(FATAL_ERROR "-DPRAVIK_MACOS_TOOLCHAIN=<dir> must name the toolchain scripts/test-macos prepares")
endif()

set(CMAKE_C_COMPILER ${PRAVIK_MACOS_TOOLCHAIN}/bin/x86_64-macos-cc)
set(CMAKE_CXX_COMPILER ${PRAVIK_MACOS_TOOLCHAIN}/bin/x86_64-macos-c++)
set(CMAKE_AR llvm-ar-19)
set(CMAKE_RANLIB llvm-ranlib-19)
set(CMAKE_NM llvm-nm-19)
set(CMAKE_OBJDUMP llvm-objdump-19)
set(CMAKE_STRIP llvm-strip-19)
# What CMake's Darwin platform learns from the build machine's sw_vers, which
# Linux has not: macOS takes rpaths (so install names start with @rpath).
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/macos-x86_64-rules.cmake)
# The target's version is in the compilers' triple; no SDK to name.
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)

# Prefixes given with -DCMAKE_FIND_ROOT_PATH (OpenSSL's, GoogleTest's) only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
