# Compares the table of one library in THIRD_PARTY_NOTICES.md with what the
# build puts into that library:
#   - the libdatachannel folders it compiles (src/, deps/<component>/), from
#     compile_commands.json;
#   - the archives and shared libraries the linker took in, from its map;
#   - the components our patches modify (deps/<component>/ or libdatachannel).
# Every component found must have a row, every row must be found, and a row
# says "modified" exactly when a patch touches that component.
#
# cmake -DNOTICES=<md> -DHEADING=<"(Linux)"> -DMAP=<link map>
#       -DCOMPILE_COMMANDS=<json> -DLIBDATACHANNEL_SOURCE=<dir> -DPATCHES=<dir>
#       -P check_notices.cmake

cmake_minimum_required(VERSION 3.19)

foreach(_var NOTICES HEADING MAP COMPILE_COMMANDS LIBDATACHANNEL_SOURCE PATCHES)
	if(NOT DEFINED ${_var})
		message(FATAL_ERROR "${_var} is not set")
	endif()
endforeach()

# -- the rows under "### ... <HEADING>" ---------------------------------------
file(STRINGS ${NOTICES} _lines)
set(_in_section FALSE)
set(_listed "")
set(_listed_modified "")
foreach(_line IN LISTS _lines)
	if(_line MATCHES "^#")
		string(FIND "${_line}" "${HEADING}" _at)
		if(_line MATCHES "^### " AND NOT _at EQUAL -1)
			set(_in_section TRUE)
		else()
			set(_in_section FALSE)
		endif()
	elseif(_in_section AND _line MATCHES "^\\| *([^|]*[^| ]) *\\|[^|]*\\| *([^|]*[^| ]) *\\|")
		set(_name "${CMAKE_MATCH_1}")
		set(_linked "${CMAKE_MATCH_2}")
		if(_name STREQUAL "component" OR _name MATCHES "^-+$")
			continue()
		endif()
		list(APPEND _listed "${_name}")
		if(_linked MATCHES "modified")
			list(APPEND _listed_modified "${_name}")
		endif()
	endif()
endforeach()
if(NOT _listed)
	message(FATAL_ERROR "${NOTICES} has no table under a heading with \"${HEADING}\"")
endif()

# -- the libdatachannel folders the build compiles ---------------------------
# The folder names under deps/ are the components' names in the notices.
set(_found "")
file(READ ${COMPILE_COMMANDS} _commands)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" _source "${LIBDATACHANNEL_SOURCE}")
if(_commands MATCHES "${_source}/src/")
	list(APPEND _found libdatachannel)
endif()
string(REGEX MATCHALL "${_source}/deps/[^/\"]+/" _deps "${_commands}")
foreach(_dep IN LISTS _deps)
	string(REGEX REPLACE ".*/deps/([^/]+)/$" "\\1" _dep "${_dep}")
	list(APPEND _found ${_dep})
endforeach()

# -- what the linker took in -------------------------------------------------
# Archives: the members GNU ld pulled in ("path/libx.a(member.o)" at the start
# of a line). Shared libraries: its LOAD lines. Each is named after the
# component it belongs to; the system's own libraries are named "-".
set(_archives
	"libdatachannel(-static)?\\.a" libdatachannel
	"libjuice(-static)?\\.a" libjuice
	"libusrsctp\\.a" usrsctp
	"libsrtp2\\.a" libsrtp
	"lib(ssl|crypto)\\.(a|so.*)" OpenSSL
	"lib(stdc\\+\\+|supc\\+\\+)\\.a" libstdc++
	"libgcc(_eh)?\\.a" libgcc
	"libssp(_nonshared)?\\.a" libssp
	"libwinpthread\\.a|libpthread\\.a" winpthreads
	"lib(mingw32|mingwex|moldname|msvcrt)\\.a|(dll)?crt2\\.o" "mingw-w64 runtime"
	# The platforms' own: glibc and GCC's start-up objects and dynamic
	# runtimes on Linux; the import libraries of the DLLs Windows ships.
	"lib(c|m|mvec|dl|rt|pthread|stdc\\+\\+|gcc_s)\\.so.*|ld-linux.*\\.so.*|libc_nonshared\\.a|crt[in1]\\.o|crtbeginS?\\.o|crtendS?\\.o" -
	"lib(kernel32|advapi32|user32|ws2_32|iphlpapi|crypt32|bcrypt|ntdll|shell32|ole32|gdi32|uuid)\\.a" -)
file(STRINGS ${MAP} _map_lines)
set(_inputs "")
foreach(_line IN LISTS _map_lines)
	if(_line MATCHES "^([^ (]+\\.a)\\(")
		list(APPEND _inputs "${CMAKE_MATCH_1}")
	elseif(_line MATCHES "^LOAD (.*\\.(so[.0-9]*|o))$")
		list(APPEND _inputs "${CMAKE_MATCH_1}")
	endif()
endforeach()
list(REMOVE_DUPLICATES _inputs)
set(_unknown "")
foreach(_input IN LISTS _inputs)
	get_filename_component(_file "${_input}" NAME)
	if(_input MATCHES "/CMakeFiles/[^/]+\\.dir/")
		continue() # our own objects
	endif()
	set(_component "")
	set(_i 0)
	list(LENGTH _archives _count)
	while(_i LESS _count)
		list(GET _archives ${_i} _pattern)
		math(EXPR _j "${_i} + 1")
		list(GET _archives ${_j} _name)
		if(_file MATCHES "^(${_pattern})$")
			set(_component "${_name}")
			break()
		endif()
		math(EXPR _i "${_i} + 2")
	endwhile()
	if(_component STREQUAL "")
		list(APPEND _unknown "${_input}")
	elseif(NOT _component STREQUAL "-")
		list(APPEND _found "${_component}")
	endif()
endforeach()
if(_unknown)
	list(JOIN _unknown "\n  " _unknown)
	message(FATAL_ERROR "The library links inputs of no known component:\n  ${_unknown}\n"
	                    "Name their component in THIRD_PARTY_NOTICES.md and in ${CMAKE_CURRENT_LIST_FILE}.")
endif()
list(REMOVE_DUPLICATES _found)

# -- what our patches modify ---------------------------------------------------
set(_modified "")
file(GLOB _patches ${PATCHES}/*.patch)
foreach(_patch IN LISTS _patches)
	file(STRINGS ${_patch} _targets REGEX "^\\+\\+\\+ b/")
	foreach(_target IN LISTS _targets)
		if(_target MATCHES "^\\+\\+\\+ b/deps/([^/]+)/")
			list(APPEND _modified ${CMAKE_MATCH_1})
		else()
			list(APPEND _modified libdatachannel)
		endif()
	endforeach()
endforeach()
list(REMOVE_DUPLICATES _modified)

# -- compare -------------------------------------------------------------------
set(_faults "")
# Adds "<name> <text>" to _faults for each name in the first list that the
# second lacks.
function(_report_missing names within text)
	foreach(_name IN LISTS ${names})
		if(NOT _name IN_LIST ${within})
			list(APPEND _faults "${_name} ${text}")
		endif()
	endforeach()
	set(_faults "${_faults}" PARENT_SCOPE)
endfunction()
_report_missing(_found _listed "is in the library but not in the table")
_report_missing(_listed _found "is in the table but not in the library")
_report_missing(_modified _listed_modified "is changed by a patch but not marked modified")
_report_missing(_listed_modified _modified "is marked modified but no patch changes it")
if(_faults)
	list(JOIN _faults "\n  " _faults)
	message(FATAL_ERROR "THIRD_PARTY_NOTICES.md, library \"${HEADING}\":\n  ${_faults}")
endif()
list(JOIN _found ", " _found)
message(STATUS "\"${HEADING}\" lists what the library holds: ${_found}")
