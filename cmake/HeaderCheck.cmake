# Every header compiles on its own: one translation unit per header that includes it alone,
# built without unity batching (a unity build hides a header that leans on what an earlier
# source of its batch included). The units carry the include paths of every library, as a
# source that includes the header would. scripts/check-sources-alone compiles them (syntax only)
# for the headers no source includes first; no build links them.
function(ombrix_header_check)
  file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/*.h)
  set(units "")
  foreach(header ${headers})
    if(header MATCHES "^(build|\\.cache|\\.git)")
      continue()
    endif()
    set(unit ${CMAKE_BINARY_DIR}/header-check/${header}.cpp)
    set(text "#include \"${header}\"\n")
    # Written only when missing or changed, so that a reconfigure rebuilds nothing.
    if(EXISTS ${unit})
      file(READ ${unit} old)
    else()
      set(old "")
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${unit} "${text}")
    endif()
    list(APPEND units ${unit})
  endforeach()
  # The font header names FreeType's types, and the web engine's inner headers GLib's: private
  # dependencies of their libraries.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HEADER_CHECK_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
  add_library(ombrix_header_check OBJECT ${units})
  set_target_properties(ombrix_header_check PROPERTIES UNITY_BUILD OFF)
  target_compile_options(ombrix_header_check PRIVATE -O0)
  target_link_libraries(ombrix_header_check PRIVATE ombrix_app platform_webkit platform_desktop
                        ombrix_gamepeer ombrix_script_tools ombrix_gfx_fixtures
                        ombrix_test_support GTest::gtest GTest::gmock PkgConfig::HEADER_CHECK_FREETYPE
                        PkgConfig::WEBKIT)
endfunction()
