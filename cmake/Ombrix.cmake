# One static library per folder; sources are picked up by glob so that adding a
# class never means editing a build file. EXCLUDE drops the files whose paths match any of
# its regular expressions (a part of the folder built as a library of its own).
function(ombrix_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(OMBRIX_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# One test executable per folder of tests/, its main tests/support/TestMain.cpp. THREADS marks a suite whose tests run threads
# (loops on other threads, servers, child processes): ThreadSanitizer runs those, by the
# label "threads", and the target ombrix_thread_tests builds them all. SERIAL names the suites
# that run alone (a whole process and its windows, with deadlines a busy machine would miss).
function(ombrix_tests name dir)
  cmake_parse_arguments(ARG "THREADS" "" "DEPS;SERIAL;NO_LEAK_CHECK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ombrix_test_support GTest::gtest GTest::gmock)
  add_dependencies(${name} ombrix-sql)  # the SQL helper, which outside SQL runs in
  set(labels "")
  if(ARG_THREADS)
    set(labels threads)
    if(NOT TARGET ombrix_thread_tests)
      add_custom_target(ombrix_thread_tests)
    endif()
    add_dependencies(ombrix_thread_tests ${name})
  endif()
  # Mesa's software rasteriser draws on the caller's thread: its worker threads would live
  # until exit, where the leak checker's stop-the-world now and then crashes on them, and the
  # thread sanitizer reports races inside the uninstrumented driver.
  ombrix_test_suites(${name} "${labels}" LP_NUM_THREADS=0 "${ARG_SERIAL}" "${ARG_NO_LEAK_CHECK}")
endfunction()

# ctest runs each suite of a test executable as one process (cmake/TestSuites.cmake): its
# tests are listed when it links, and ctest reads the list through an include file of its
# directory, so that a directory's tests are known without running anything at configure time.
function(ombrix_test_suites name labels environment serial no_leak_check)
  # Commas: a list would be split into arguments on the command line.
  string(REPLACE ";" "," serial "${serial}")
  string(REPLACE ";" "," no_leak_check "${no_leak_check}")
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D TARGET=${name}
      -D OUT=${list_file} -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D "LABELS=${labels}"
      -D "ENVIRONMENT=${environment}" -D "SERIAL=${serial}" -D "NO_LEAK_CHECK=${no_leak_check}"
      -P ${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake
    BYPRODUCTS ${list_file}
    VERBATIM)
  file(WRITE ${include_file} "if(EXISTS \"${list_file}\")\n  include(\"${list_file}\")\n"
    "else()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
