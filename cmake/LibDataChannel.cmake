# Provides the target `pravik::libdatachannel`.
#
# An installed libdatachannel 0.23 or newer is used when found, unless
# PRAVIK_BUNDLED_LIBDATACHANNEL is ON. Otherwise the source pinned in
# third_party/libdatachannel/Cargo.lock is fetched from the crates registry
# (package datachannel-sys, which ships libdatachannel with its bundled
# libjuice, usrsctp, libsrtp and plog) and built statically with OpenSSL.

option(PRAVIK_BUNDLED_LIBDATACHANNEL "Always build the pinned libdatachannel source" OFF)

if(NOT PRAVIK_BUNDLED_LIBDATACHANNEL)
	find_package(LibDataChannel 0.23 CONFIG QUIET)
	if(LibDataChannel_FOUND)
		message(STATUS "Using installed libdatachannel ${LibDataChannel_VERSION}")
		if(TARGET LibDataChannel::LibDataChannelStatic)
			add_library(pravik::libdatachannel ALIAS LibDataChannel::LibDataChannelStatic)
		else()
			add_library(pravik::libdatachannel ALIAS LibDataChannel::LibDataChannel)
		endif()
		return()
	endif()
endif()

set(_pin_dir ${PROJECT_SOURCE_DIR}/third_party/libdatachannel)
find_program(CARGO_EXECUTABLE cargo HINTS $ENV{HOME}/.cargo/bin REQUIRED)

execute_process(
	COMMAND ${CARGO_EXECUTABLE} fetch --locked --manifest-path ${_pin_dir}/Cargo.toml
	RESULT_VARIABLE _fetch_result
	ERROR_VARIABLE _fetch_error)
if(NOT _fetch_result EQUAL 0)
	message(FATAL_ERROR "cargo fetch of the pinned libdatachannel source failed:\n${_fetch_error}")
endif()

execute_process(
	COMMAND ${CARGO_EXECUTABLE} metadata --format-version 1 --locked --offline
	        --manifest-path ${_pin_dir}/Cargo.toml
	OUTPUT_VARIABLE _metadata
	RESULT_VARIABLE _metadata_result
	ERROR_VARIABLE _metadata_error)
if(NOT _metadata_result EQUAL 0)
	message(FATAL_ERROR "cargo metadata failed:\n${_metadata_error}")
endif()

set(_datachannel_sys_manifest "")
string(JSON _package_count LENGTH "${_metadata}" packages)
math(EXPR _last "${_package_count} - 1")
foreach(_i RANGE ${_last})
	string(JSON _name GET "${_metadata}" packages ${_i} name)
	if(_name STREQUAL "datachannel-sys")
		string(JSON _datachannel_sys_manifest GET "${_metadata}" packages ${_i} manifest_path)
		string(JSON _datachannel_sys_version GET "${_metadata}" packages ${_i} version)
	endif()
endforeach()
if(NOT _datachannel_sys_manifest)
	message(FATAL_ERROR "datachannel-sys is missing from the cargo metadata of ${_pin_dir}")
endif()
get_filename_component(_package_dir ${_datachannel_sys_manifest} DIRECTORY)
set(LIBDATACHANNEL_SOURCE_DIR ${_package_dir}/libdatachannel)
message(STATUS "Building libdatachannel from datachannel-sys ${_datachannel_sys_version}")

set(NO_WEBSOCKET ON CACHE BOOL "" FORCE)
set(NO_EXAMPLES ON CACHE BOOL "" FORCE)
set(NO_TESTS ON CACHE BOOL "" FORCE)
set(NO_MEDIA OFF CACHE BOOL "" FORCE)
set(USE_GNUTLS OFF CACHE BOOL "" FORCE)
set(USE_MBEDTLS OFF CACHE BOOL "" FORCE)
set(USE_NICE OFF CACHE BOOL "" FORCE)
set(PREFER_SYSTEM_LIB OFF CACHE BOOL "" FORCE)

# The dependency's own warnings are not ours to fix; keep our build quiet.
set(_saved_c_flags "${CMAKE_C_FLAGS}")
set(_saved_cxx_flags "${CMAKE_CXX_FLAGS}")
if(NOT MSVC)
	string(APPEND CMAKE_C_FLAGS " -w")
	string(APPEND CMAKE_CXX_FLAGS " -w")
endif()
set(_saved_shared ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
add_subdirectory(${LIBDATACHANNEL_SOURCE_DIR} ${CMAKE_BINARY_DIR}/libdatachannel EXCLUDE_FROM_ALL)
set(BUILD_SHARED_LIBS ${_saved_shared})
set(CMAKE_C_FLAGS "${_saved_c_flags}")
set(CMAKE_CXX_FLAGS "${_saved_cxx_flags}")

add_library(pravik::libdatachannel ALIAS datachannel-static)
