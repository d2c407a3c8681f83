# Writes the viewer page into a C++ source as one raw string literal, with the
# playback channel's label and stream id taken from the public header.
file(READ ${INPUT} page)
string(FIND "${page}" ")PAGE\"" clash)
if(NOT clash EQUAL -1)
	message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )PAGE\"")
endif()

file(READ ${HEADER} header)
foreach(name PRAVIK_RTC_PLAYBACK_LABEL PRAVIK_RTC_PLAYBACK_STREAM_ID)
	if(NOT header MATCHES "#define ${name} \"?([^\"\n]*)\"?\n")
		message(FATAL_ERROR "${HEADER} does not define ${name}")
	endif()
	set(value "${CMAKE_MATCH_1}")
	string(FIND "${page}" "@${name}@" at)
	if(at EQUAL -1)
		message(FATAL_ERROR "${INPUT} does not use @${name}@")
	endif()
	string(REPLACE "@${name}@" "${value}" page "${page}")
endforeach()

file(WRITE ${OUTPUT} "// Generated from page/index.html.\n#include \"viewer_page.hpp\"\n\n"
	"const char *const viewerPage = R\"PAGE(${page})PAGE\";\n")
