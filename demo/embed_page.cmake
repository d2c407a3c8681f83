# Writes the viewer page into a C++ source as one raw string literal.
file(READ ${INPUT} page)
string(FIND "${page}" ")PAGE\"" clash)
if(NOT clash EQUAL -1)
	message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )PAGE\"")
endif()
file(WRITE ${OUTPUT} "// Generated from page/index.html.\n#include \"viewer_page.hpp\"\n\n"
	"const char *const viewerPage = R\"PAGE(${page})PAGE\";\n")
