# Two build trees of the same source and configuration must give the same
# library byte for byte, stripped or not: nothing of the folders they were
# built in may show in it.
#
# cmake -DFIRST=<library> -DSECOND=<library> [-DSTRIP=<strip>] -P compare_libraries.cmake

foreach(_library ${FIRST} ${SECOND})
	if(NOT EXISTS ${_library})
		message(FATAL_ERROR "${_library} does not exist")
	endif()
endforeach()

function(differ first second what)
	execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first} ${second}
	                RESULT_VARIABLE _differ)
	if(_differ)
		message(FATAL_ERROR "${FIRST} and ${SECOND} differ ${what}")
	endif()
endfunction()

differ(${FIRST} ${SECOND} "")
if(STRIP)
	string(RANDOM _tag)
	set(_scratch ${CMAKE_CURRENT_BINARY_DIR}/compare-libraries-${_tag})
	file(MAKE_DIRECTORY ${_scratch})
	execute_process(COMMAND ${STRIP} -o ${_scratch}/first ${FIRST} COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND ${STRIP} -o ${_scratch}/second ${SECOND} COMMAND_ERROR_IS_FATAL ANY)
	differ(${_scratch}/first ${_scratch}/second "once stripped")
	file(REMOVE_RECURSE ${_scratch})
endif()
file(SIZE ${FIRST} _size)
message(STATUS "${FIRST} and ${SECOND} are the same (${_size} bytes)")
