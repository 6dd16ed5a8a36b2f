# The paths the build knows (the source tree, the build folder, the executables tests run) in
# one generated header, core/generated/BuildPaths.h, rather than in definitions on the command
# lines of the targets that use them: a source that uses one includes the header, so it
# compiles on its own (scripts/check-sources-alone, or a compiler given only the include
# paths). The plain paths are filled in at configure time, the executables' paths when the
# build files are generated.
find_program(OMBRIX_LUA_INTERPRETER lua5.4)
if(NOT OMBRIX_LUA_INTERPRETER)
  set(OMBRIX_LUA_INTERPRETER "")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildPaths.h.in ${PROJECT_BINARY_DIR}/BuildPaths.h.in
               @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/core/generated/BuildPaths.h
     INPUT ${PROJECT_BINARY_DIR}/BuildPaths.h.in)
