# Provides the target `pravik_warnings`: the warning flags every target of ours
# links, and nothing else does (libdatachannel and its libraries keep their own).
add_library(pravik_warnings INTERFACE)
if(NOT MSVC)
	target_compile_options(pravik_warnings INTERFACE -Wall -Wextra)
endif()
