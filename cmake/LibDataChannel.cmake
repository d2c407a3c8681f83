# Provides the target `pravik::libdatachannel`.
#
# The source pinned in third_party/libdatachannel/Cargo.lock is fetched from
# the crates registry (package datachannel-sys, which ships libdatachannel with
# its bundled libjuice, usrsctp, libsrtp and plog) or taken from the tree
# named by PRAVIK_LIBDATACHANNEL_SOURCE (same version), copied into the build
# tree, patched with third_party/libdatachannel/patches/*.patch in name order
# and built statically with OpenSSL. Neither the cargo cache nor that tree is
# ever modified.

set(_pin_dir ${PROJECT_SOURCE_DIR}/third_party/libdatachannel)
set(PRAVIK_LIBDATACHANNEL_SOURCE "" CACHE PATH
	"A libdatachannel source tree (with deps/) at the pinned version, built instead of the crates package")

# The pinned libdatachannel version is the crates version's build metadata.
file(READ ${_pin_dir}/Cargo.lock _lock)
if(NOT _lock MATCHES "name = \"datachannel-sys\"\nversion = \"([^\"+]+)\\+([^\"]+)\"")
	message(FATAL_ERROR "${_pin_dir}/Cargo.lock pins no datachannel-sys version")
endif()
set(_datachannel_sys_version ${CMAKE_MATCH_1}+${CMAKE_MATCH_2})
set(_pinned_version ${CMAKE_MATCH_2})

if(PRAVIK_LIBDATACHANNEL_SOURCE)
	# Offline builds and packagers: a tree the builder already has, checked to
	# be the pinned version and whole, then copied and patched like the package.
	get_filename_component(_package_source ${PRAVIK_LIBDATACHANNEL_SOURCE} ABSOLUTE)
	set(_found_version "")
	if(EXISTS ${_package_source}/CMakeLists.txt)
		file(READ ${_package_source}/CMakeLists.txt _top)
		if(_top MATCHES "project\\([ \t\r\n]*libdatachannel[ \t\r\n]+VERSION[ \t\r\n]+([0-9.]+)")
			set(_found_version ${CMAKE_MATCH_1})
		endif()
	endif()
	if(NOT _found_version STREQUAL _pinned_version)
		message(FATAL_ERROR "PRAVIK_LIBDATACHANNEL_SOURCE=${_package_source} holds libdatachannel "
		                    "'${_found_version}', not the pinned ${_pinned_version}")
	endif()
	foreach(_dep libjuice libsrtp plog usrsctp)
		if(NOT EXISTS ${_package_source}/deps/${_dep}/CMakeLists.txt)
			message(FATAL_ERROR "PRAVIK_LIBDATACHANNEL_SOURCE=${_package_source} lacks deps/${_dep} "
			                    "(a git checkout needs `git submodule update --init --recursive`)")
		endif()
	endforeach()
	set(_source_text "libdatachannel ${_pinned_version} from ${_package_source}")
else()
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
		endif()
	endforeach()
	if(NOT _datachannel_sys_manifest)
		message(FATAL_ERROR "datachannel-sys is missing from the cargo metadata of ${_pin_dir}")
	endif()
	get_filename_component(_package_dir ${_datachannel_sys_manifest} DIRECTORY)
	set(_package_source ${_package_dir}/libdatachannel)
	set(_source_text "datachannel-sys ${_datachannel_sys_version}")
endif()
message(STATUS "Building libdatachannel from ${_source_text}")
set(LIBDATACHANNEL_ORIGINAL_SOURCE_DIR ${_package_source})

# The copy is redone whenever the pinned version or the patch set changes.
file(GLOB _patches CONFIGURE_DEPENDS ${_pin_dir}/patches/*.patch)
list(SORT _patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pin_dir}/Cargo.lock ${_patches})
set(_stamp_text "${_source_text}\n")
foreach(_patch ${_patches})
	file(SHA256 ${_patch} _patch_hash)
	get_filename_component(_patch_name ${_patch} NAME)
	string(APPEND _stamp_text "${_patch_name} ${_patch_hash}\n")
endforeach()
string(SHA256 _stamp_hash "${_stamp_text}")

set(LIBDATACHANNEL_SOURCE_DIR ${CMAKE_BINARY_DIR}/_deps/libdatachannel-src)
set(_stamp_file ${CMAKE_BINARY_DIR}/_deps/libdatachannel-src.stamp)
set(_old_stamp "")
if(EXISTS ${_stamp_file} AND IS_DIRECTORY ${LIBDATACHANNEL_SOURCE_DIR})
	file(READ ${_stamp_file} _old_stamp)
endif()
if(NOT _old_stamp STREQUAL _stamp_hash)
	find_program(PATCH_EXECUTABLE patch REQUIRED)
	# Patched in a scratch folder first, so a failed patch leaves no usable copy.
	set(_scratch ${CMAKE_BINARY_DIR}/_deps/libdatachannel-patching)
	file(REMOVE ${_stamp_file})
	file(REMOVE_RECURSE ${LIBDATACHANNEL_SOURCE_DIR} ${_scratch})
	file(MAKE_DIRECTORY ${_scratch})
	file(COPY ${_package_source}/ DESTINATION ${_scratch} PATTERN .git EXCLUDE)
	foreach(_patch ${_patches})
		get_filename_component(_patch_name ${_patch} NAME)
		execute_process(
			COMMAND ${PATCH_EXECUTABLE} -p1 --forward --batch --silent -i ${_patch}
			WORKING_DIRECTORY ${_scratch}
			RESULT_VARIABLE _patch_result
			OUTPUT_VARIABLE _patch_output
			ERROR_VARIABLE _patch_output)
		if(NOT _patch_result EQUAL 0)
			message(FATAL_ERROR "${_patch_name} does not apply to ${_source_text}:\n${_patch_output}")
		endif()
		message(STATUS "Applied ${_patch_name}")
	endforeach()
	# Fresh times: a file a dropped patch reverts would otherwise look older
	# than its object and not be rebuilt.
	file(GLOB_RECURSE _copied ${_scratch}/*)
	file(TOUCH_NOCREATE ${_copied})
	file(RENAME ${_scratch} ${LIBDATACHANNEL_SOURCE_DIR})
	file(WRITE ${_stamp_file} "${_stamp_hash}")
endif()

set(NO_WEBSOCKET ON CACHE BOOL "" FORCE)
set(NO_EXAMPLES ON CACHE BOOL "" FORCE)
set(NO_TESTS ON CACHE BOOL "" FORCE)
set(NO_MEDIA OFF CACHE BOOL "" FORCE)
set(USE_GNUTLS OFF CACHE BOOL "" FORCE)
set(USE_MBEDTLS OFF CACHE BOOL "" FORCE)
set(USE_NICE OFF CACHE BOOL "" FORCE)
set(PREFER_SYSTEM_LIB OFF CACHE BOOL "" FORCE)
# usrsctp compiles its debug output in unless told otherwise.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
	set(sctp_debug ON CACHE BOOL "" FORCE)
else()
	set(sctp_debug OFF CACHE BOOL "" FORCE)
endif()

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
