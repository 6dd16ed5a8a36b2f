# One static library per folder; sources are picked up by glob so that adding a
# class never means editing a build file.
function(ombrix_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(OMBRIX_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# One test executable per folder of tests/. THREADS marks a suite whose tests run threads
# (loops on other threads, servers, child processes): ThreadSanitizer runs those, by the
# label "threads", and the target ombrix_thread_tests builds them all.
function(ombrix_tests name dir)
  cmake_parse_arguments(ARG "THREADS" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} ombrix_test_support GTest::gtest GTest::gmock GTest::gtest_main)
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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "${labels}" ENVIRONMENT LP_NUM_THREADS=0)
endfunction()
