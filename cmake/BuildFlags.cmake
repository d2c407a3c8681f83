# How everything is compiled, libdatachannel and its C libraries included:
# optimised unless asked otherwise, hardened, free of the machine's paths and
# with unused code left out of the shipped library. Provides the target
# `pravik_shipped_link`, the link options of the shipped library.
#
# Included after project() and before libdatachannel is added.

include(CheckCCompilerFlag)

# A build without a type would be unoptimised, with the dependencies' debug
# code in it.
get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT _multi_config AND NOT CMAKE_BUILD_TYPE)
	set(CMAKE_BUILD_TYPE Release CACHE STRING
		"Debug, Release, RelWithDebInfo or MinSizeRel (Release when empty)" FORCE)
endif()

if(WIN32)
	set(PRAVIK_BINARY_FORMAT PE)
elseif(APPLE)
	set(PRAVIK_BINARY_FORMAT MachO)
else()
	set(PRAVIK_BINARY_FORMAT ELF)
endif()

add_library(pravik_shipped_link INTERFACE)

if(MSVC)
	return()
endif()

# -- the same bytes from every clone and build tree ------------------------
# The clone and the build tree (with the patched libdatachannel copy in
# _deps/) appear as "." and "build", so two clones built in different folders
# give the same library. The build tree's map comes last: it lies inside the
# clone, and the last matching map wins.
check_c_compiler_flag(-ffile-prefix-map=/a=b PRAVIK_HAS_FILE_PREFIX_MAP)
if(PRAVIK_HAS_FILE_PREFIX_MAP)
	add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
	                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endif()
if(PRAVIK_BINARY_FORMAT STREQUAL "PE")
	# GNU ld stamps a PE file with the time of the link unless told not to.
	target_link_options(pravik_shipped_link INTERFACE -Wl,--no-insert-timestamp)
endif()

# -- unused sections ---------------------------------------------------------
# Each function and object in a section of its own, so that the linker can
# drop what the library never reaches (much of libdatachannel's API).
if(PRAVIK_BINARY_FORMAT STREQUAL "ELF" OR PRAVIK_BINARY_FORMAT STREQUAL "PE")
	add_compile_options(-ffunction-sections -fdata-sections)
	target_link_options(pravik_shipped_link INTERFACE -Wl,--gc-sections)
elseif(PRAVIK_BINARY_FORMAT STREQUAL "MachO")
	# ld64 drops unreached code by symbol without being asked for sections.
	target_link_options(pravik_shipped_link INTERFACE -Wl,-dead_strip)
endif()

# -- hardening ---------------------------------------------------------------
# The sanitizer builds check more than these do, and AddressSanitizer does not
# work with _FORTIFY_SOURCE. Fortification needs an optimised build.
if(NOT PRAVIK_SANITIZE)
	check_c_compiler_flag(-fstack-protector-strong PRAVIK_HAS_STACK_PROTECTOR)
	if(PRAVIK_HAS_STACK_PROTECTOR)
		add_compile_options(-fstack-protector-strong)
		if(PRAVIK_BINARY_FORMAT STREQUAL "PE")
			# MinGW's checks live in libssp, which the driver links only when
			# told at link time.
			add_link_options(-fstack-protector-strong)
		endif()
	endif()
	add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
	if(PRAVIK_BINARY_FORMAT STREQUAL "ELF")
		target_link_options(pravik_shipped_link INTERFACE -Wl,-z,relro -Wl,-z,now)
	endif()
endif()
