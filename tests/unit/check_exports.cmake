# Fails unless LIBRARY's export table holds exactly the six pravik_rtc_*
# functions; in an ELF library each in the version node PRAVIK_RTC_0. Run as
#   cmake -DNM=nm -DLIBRARY=lib.so -P check_exports.cmake              (ELF)
#   cmake -DOBJDUMP=objdump -DLIBRARY=x.dll -P check_exports.cmake     (PE)
#   cmake -DNM=llvm-nm -DMACHO=ON -DLIBRARY=lib.dylib -P check_exports.cmake
# A DLL also fails when it imports a MinGW runtime DLL: the host must not
# need anything beyond the DLLs every Windows system has.
if(NOT LIBRARY OR NOT (NM OR OBJDUMP))
	message(FATAL_ERROR "LIBRARY and NM or OBJDUMP must be given")
endif()

if(OBJDUMP)
	set(tool ${OBJDUMP} -p)
elseif(MACHO)
	set(tool ${NM} -g --defined-only -j)
else()
	set(tool ${NM} -D --defined-only)
endif()
execute_process(
	COMMAND ${tool} ${LIBRARY}
	OUTPUT_VARIABLE listing
	ERROR_VARIABLE errors
	RESULT_VARIABLE result)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "${tool} failed on ${LIBRARY}: ${errors}")
endif()

set(found "")
set(imports "")
string(REPLACE "\n" ";" lines "${listing}")
if(OBJDUMP)
	# The export names follow "[Ordinal/Name Pointer] Table" as
	# "\t[   0] name"; each imported DLL is named by a "DLL Name: x.dll" line.
	set(in_names OFF)
	foreach(line IN LISTS lines)
		if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
			set(in_names ON)
		elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
			list(APPEND found "${CMAKE_MATCH_1}")
		elseif(in_names)
			set(in_names OFF)
		endif()
		if(line MATCHES "DLL Name: (.+)$")
			string(TOLOWER "${CMAKE_MATCH_1}" dll)
			list(APPEND imports "${dll}")
		endif()
	endforeach()
elseif(MACHO)
	# One external symbol a line, with the underscore C names take in Mach-O.
	foreach(line IN LISTS lines)
		if(line MATCHES "^_(.+)$")
			list(APPEND found "${CMAKE_MATCH_1}")
		elseif(NOT line STREQUAL "")
			list(APPEND found "${line}")
		endif()
	endforeach()
else()
	# Each line reads "<address> <type> <name>[@@version]"; the version node
	# itself is listed as an absolute symbol (type A).
	set(node PRAVIK_RTC_0)
	set(nodes "")
	set(unversioned "")
	foreach(line IN LISTS lines)
		string(STRIP "${line}" line)
		if(line STREQUAL "")
			continue()
		endif()
		string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" symbol "${line}")
		if(line MATCHES " A [^ ]+$")
			list(APPEND nodes "${symbol}")
			continue()
		endif()
		string(REGEX REPLACE "@.*$" "" name "${symbol}")
		list(APPEND found "${name}")
		if(NOT symbol STREQUAL "${name}@@${node}")
			list(APPEND unversioned "${symbol}")
		endif()
	endforeach()
	if(NOT nodes STREQUAL node)
		message(FATAL_ERROR "version nodes: '${nodes}', expected ${node}")
	endif()
	if(unversioned)
		message(FATAL_ERROR "not in version node ${node}: ${unversioned}")
	endif()
endif()
list(SORT found)

set(expected
	pravik_rtc_candidate
	pravik_rtc_create
	pravik_rtc_delete
	pravik_rtc_error
	pravik_rtc_playback
	pravik_rtc_send)

if(NOT found STREQUAL expected)
	string(REPLACE ";" " " found_text "${found}")
	string(REPLACE ";" " " expected_text "${expected}")
	message(FATAL_ERROR "exported: ${found_text}\nexpected: ${expected_text}")
endif()
message(STATUS "exports: ${found}")

if(OBJDUMP)
	set(runtime "")
	foreach(dll IN LISTS imports)
		if(dll MATCHES "^(libstdc\\+\\+|libgcc|libwinpthread)")
			list(APPEND runtime "${dll}")
		endif()
	endforeach()
	if(runtime)
		message(FATAL_ERROR "imports MinGW runtime DLLs: ${runtime}")
	endif()
	message(STATUS "imports: ${imports}")
endif()
