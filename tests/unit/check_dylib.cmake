# Fails unless the Mach-O library is what a macOS host can load: one x86-64
# dylib, installed by the name @rpath/libPravikDataChannel.<major>.dylib with
# the project's version as current version, for macOS MINOS or newer, linked
# against libSystem and nothing else (its C++ runtime is inside). Run as
#   cmake -DOBJDUMP=llvm-objdump -DLIBRARY=lib.dylib -DVERSION=x.y.z -DMINOS=11.0
#         -P check_dylib.cmake
foreach(var OBJDUMP LIBRARY VERSION MINOS)
	if(NOT ${var})
		message(FATAL_ERROR "${var} must be given")
	endif()
endforeach()

execute_process(
	COMMAND ${OBJDUMP} --macho --private-headers ${LIBRARY}
	OUTPUT_VARIABLE listing
	ERROR_VARIABLE errors
	RESULT_VARIABLE result)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
endif()

# The listing names each load command ("cmd LC_...") and then its fields,
# one "key value" a line.
set(headers "")
set(id "")
set(current "")
set(compatibility "")
set(dylibs "")
set(platform "")
set(minos "")
set(old_version_commands "")
set(cmd "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
	string(STRIP "${line}" line)
	if(line MATCHES "^MH_MAGIC")
		string(REGEX REPLACE " +" ";" fields "${line}")
		list(SUBLIST fields 0 5 fields)
		list(APPEND headers "${fields}")
	elseif(line MATCHES "^cmd (LC_[A-Z0-9_]+)$")
		set(cmd ${CMAKE_MATCH_1})
		if(cmd MATCHES "^LC_VERSION_MIN_")
			list(APPEND old_version_commands ${cmd})
		endif()
	elseif(line MATCHES "^name (.+) \\(offset [0-9]+\\)$")
		set(name "${CMAKE_MATCH_1}")
		if(cmd STREQUAL "LC_ID_DYLIB")
			set(id "${name}")
		elseif(cmd MATCHES "^LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB$")
			list(APPEND dylibs "${name}")
		endif()
	elseif(cmd STREQUAL "LC_ID_DYLIB" AND line MATCHES "^current version (.+)$")
		set(current "${CMAKE_MATCH_1}")
	elseif(cmd STREQUAL "LC_ID_DYLIB" AND line MATCHES "^compatibility version (.+)$")
		set(compatibility "${CMAKE_MATCH_1}")
	elseif(cmd STREQUAL "LC_BUILD_VERSION" AND line MATCHES "^platform (.+)$")
		set(platform "${CMAKE_MATCH_1}")
	elseif(cmd STREQUAL "LC_BUILD_VERSION" AND line MATCHES "^minos (.+)$")
		set(minos "${CMAKE_MATCH_1}")
	endif()
endforeach()

string(REGEX REPLACE "\\..*$" "" major "${VERSION}")
set(failures "")
macro(expect what seen wanted)
	if(NOT "${seen}" STREQUAL "${wanted}")
		string(APPEND failures "\n  ${what}: '${seen}', expected '${wanted}'")
	endif()
endmacro()
# magic, cputype, cpusubtype, caps, filetype: a fat file lists one header per
# architecture.
expect("Mach header" "${headers}" "MH_MAGIC_64;X86_64;ALL;0x00;DYLIB")
expect("install name" "${id}" "@rpath/libPravikDataChannel.${major}.dylib")
expect("current version" "${current}" "${VERSION}")
expect("compatibility version" "${compatibility}" "${major}.0.0")
expect("linked libraries" "${dylibs}" "/usr/lib/libSystem.B.dylib")
expect("platform" "${platform}" "macos")
expect("minimum macOS" "${minos}" "${MINOS}")
expect("LC_VERSION_MIN commands" "${old_version_commands}" "")
if(failures)
	message(FATAL_ERROR "${LIBRARY}:${failures}")
endif()
message(STATUS "${id} ${current} (compatibility ${compatibility}), x86-64, macOS ${minos}+, "
               "links ${dylibs}")
