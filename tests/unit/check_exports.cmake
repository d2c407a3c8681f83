# Fails unless LIBRARY's dynamic symbol table defines exactly the six
# pravik_rtc_* functions. Run as: cmake -DNM=nm -DLIBRARY=lib.so -P check_exports.cmake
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

# Each line reads "<address> <type> <name>[@version]".
set(found "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
	string(STRIP "${line}" line)
	if(line STREQUAL "")
		continue()
	endif()
	string(REGEX REPLACE "^.* ([^ ]+)$" "\\1" name "${line}")
	string(REGEX REPLACE "@.*$" "" name "${name}")
	list(APPEND found "${name}")
endforeach()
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
