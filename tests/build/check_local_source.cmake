# PRAVIK_LIBDATACHANNEL_SOURCE: a configure from a local libdatachannel tree
# succeeds without cargo and patches the copy; a tree of another version is
# refused before anything is copied.
#
# cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -DGENERATOR=<gen>
#       -DLIBDATACHANNEL=<unpatched libdatachannel tree> -P check_local_source.cmake

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(configure build source result output)
	execute_process(
		COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${build} -G ${GENERATOR}
		        -DPRAVIK_BUILD_TESTS=OFF -DPRAVIK_LIBDATACHANNEL_SOURCE=${source}
		        -DCARGO_EXECUTABLE=${WORK_DIR}/no-cargo
		RESULT_VARIABLE _result
		OUTPUT_VARIABLE _output
		ERROR_VARIABLE _output)
	set(${result} ${_result} PARENT_SCOPE)
	set(${output} "${_output}" PARENT_SCOPE)
endfunction()

configure(local ${LIBDATACHANNEL} result output)
if(NOT result EQUAL 0)
	message(FATAL_ERROR "configure from ${LIBDATACHANNEL} failed:\n${output}")
endif()
file(GLOB patches ${SOURCE_DIR}/third_party/libdatachannel/patches/*.patch)
foreach(patch IN LISTS patches)
	get_filename_component(name ${patch} NAME)
	string(FIND "${output}" "Applied ${name}" at)
	if(at EQUAL -1)
		message(FATAL_ERROR "${name} was not applied to the local tree's copy:\n${output}")
	endif()
endforeach()
if(NOT EXISTS ${WORK_DIR}/local/_deps/libdatachannel-src/CMakeLists.txt)
	message(FATAL_ERROR "no copy of the local tree in ${WORK_DIR}/local/_deps")
endif()

file(WRITE ${WORK_DIR}/old-source/CMakeLists.txt "project(libdatachannel\n\tVERSION 0.22.6\n\tLANGUAGES CXX)\n")
configure(old ${WORK_DIR}/old-source result output)
if(result EQUAL 0 OR NOT output MATCHES "holds libdatachannel '0.22.6', not the pinned")
	message(FATAL_ERROR "a libdatachannel 0.22.6 tree was not refused:\n${output}")
endif()
if(EXISTS ${WORK_DIR}/old/_deps/libdatachannel-src)
	message(FATAL_ERROR "the refused tree was copied")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
