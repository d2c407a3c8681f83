# Installs BUILD_DIR into a fresh prefix under WORK_DIR, checks what landed,
# then builds consumer.c against that prefix twice, once through
# find_package(PravikDataChannel) and once through pkg-config, and runs both.
# Run as: cmake -DBUILD_DIR=... -DWORK_DIR=... -DGENERATOR=Ninja -DC_COMPILER=cc -DPKG_CONFIG=pkg-config
#               -DVERSION=x.y.z -DLIBDIR=lib -P check_install.cmake
foreach(var BUILD_DIR WORK_DIR GENERATOR C_COMPILER PKG_CONFIG VERSION LIBDIR)
	if(NOT ${var})
		message(FATAL_ERROR "${var} must be given")
	endif()
endforeach()
set(here ${CMAKE_CURRENT_LIST_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
	execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
	if(NOT result EQUAL 0)
		string(REPLACE ";" " " command "${ARGN}")
		message(FATAL_ERROR "${command} failed (${result}):\n${out}")
	endif()
	set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Everything a host needs, and nothing of the statically linked dependencies.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
string(REPLACE ";" "\n  " listing "${installed}")
message(STATUS "installed:\n  ${listing}")
foreach(pattern
		"^include/pravik_rtc.h$"
		"^${LIBDIR}/libPravikDataChannel.so$"
		"^${LIBDIR}/libPravikDataChannel.so.0$"
		"^${LIBDIR}/libPravikDataChannel.so.${VERSION}$"
		"^${LIBDIR}/cmake/PravikDataChannel/PravikDataChannelConfig.cmake$"
		"^${LIBDIR}/cmake/PravikDataChannel/PravikDataChannelConfigVersion.cmake$"
		"^${LIBDIR}/cmake/PravikDataChannel/PravikDataChannelTargets.cmake$"
		"^${LIBDIR}/pkgconfig/PravikDataChannel.pc$"
		"^share/doc/PravikDataChannel/LICENSE$"
		"^share/doc/PravikDataChannel/THIRD_PARTY_NOTICES.md$")
	set(hit "")
	foreach(file IN LISTS installed)
		if(file MATCHES "${pattern}")
			set(hit ${file})
		endif()
	endforeach()
	if(NOT hit)
		message(FATAL_ERROR "nothing installed matches ${pattern}")
	endif()
endforeach()
foreach(file IN LISTS installed)
	if(file MATCHES "datachannel|juice|srtp|sctp|plog" AND NOT file MATCHES "PravikDataChannel")
		message(FATAL_ERROR "a dependency was installed: ${file}")
	endif()
endforeach()
file(GLOB targets ${prefix}/${LIBDIR}/cmake/PravikDataChannel/PravikDataChannelTargets*.cmake)
foreach(file IN LISTS targets)
	file(READ ${file} text)
	if(text MATCHES "INTERFACE_LINK_LIBRARIES|libdatachannel|datachannel-static|pravik::")
		message(FATAL_ERROR "${file} passes a dependency on to hosts:\n${text}")
	endif()
endforeach()

# find_package
run(${CMAKE_COMMAND} -S ${here}/find_package -B ${WORK_DIR}/find_package -G ${GENERATOR}
	-DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find_package)
run(${WORK_DIR}/find_package/consumer)
message(STATUS "find_package consumer: ${output}")

# pkg-config, with a plain compiler command
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --modversion PravikDataChannel)
string(STRIP "${output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
	message(FATAL_ERROR "pkg-config says version ${pc_version}, expected ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags PravikDataChannel)
string(STRIP "${output}" cflags)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
run(${PKG_CONFIG} --libs PravikDataChannel)
string(STRIP "${output}" libs)
separate_arguments(libs UNIX_COMMAND "${libs}")
run(${PKG_CONFIG} --variable=libdir PravikDataChannel)
string(STRIP "${output}" libdir)
run(${C_COMPILER} -std=c99 -Wall -Wextra -Werror ${cflags} -o ${WORK_DIR}/consumer-pkg-config
	${here}/consumer.c ${libs} -Wl,-rpath,${libdir})
run(${WORK_DIR}/consumer-pkg-config)
message(STATUS "pkg-config consumer: ${output}")
