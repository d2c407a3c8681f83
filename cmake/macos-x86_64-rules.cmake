# Read after CMake's Darwin platform files (cmake/macos-x86_64.cmake names it):
# what they would set on a Mac from its sw_vers.
set(CMAKE_SHARED_LIBRARY_RUNTIME_C_FLAG "-Wl,-rpath,")
