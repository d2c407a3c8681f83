# Fails unless LIBRARY's dynamic symbol table defines exactly the six
# pravik_rtc_* functions, each in the version node PRAVIK_RTC_0.
# Run as: cmake -DNM=nm -DLIBRARY=lib.so -P check_exports.cmake
if(NOT NM OR NOT LIBRARY)
	message(FATAL_ERROR "NM and LIBRARY must be given")
endif()

execute_process(
	COMMAND ${NM} -D --defined-only ${LIBRARY}
	OUTPUT_VARIABLE listing
	ERROR_VARIABLE errors
	RESULT_VARIABLE result)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

# Each line reads "<address> <type> <name>[@@version]"; the version node
# itself is listed as an absolute symbol (type A).
set(node PRAVIK_RTC_0)
set(found "")
set(nodes "")
set(unversioned "")
string(REPLACE "\n" ";" lines "${listing}")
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
