# Two build trees of the same source and configuration must give the same
# library byte for byte: nothing of the folders they were built in may show
# in it, debug information and symbol table included.
#
# cmake -DFIRST=<library> -DSECOND=<library> -P compare_libraries.cmake

foreach(_library ${FIRST} ${SECOND})
	if(NOT EXISTS ${_library})
		message(FATAL_ERROR "${_library} does not exist")
	endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FIRST} ${SECOND}
                RESULT_VARIABLE _differ)
if(_differ)
	message(FATAL_ERROR "${FIRST} and ${SECOND} differ")
endif()
file(SIZE ${FIRST} _size)
message(STATUS "${FIRST} and ${SECOND} are the same (${_size} bytes)")
