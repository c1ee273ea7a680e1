# Windows programs: the UTF-8 manifest (the narrow command line, file names
# and environment arrive as UTF-8) and the console's UTF-8 output.
# ptgszlah_windows_program(target) adds both to an executable; elsewhere it
# does nothing.
set(PTGSZLAH_UTF8_MANIFEST ${CMAKE_SOURCE_DIR}/tools/windows/utf8.manifest)
if(WIN32)
  configure_file(${CMAKE_SOURCE_DIR}/tools/windows/utf8.rc.in ${CMAKE_BINARY_DIR}/utf8.rc @ONLY)
  add_library(ptgszlah_windows_program OBJECT ${CMAKE_BINARY_DIR}/utf8.rc
              ${CMAKE_SOURCE_DIR}/tools/windows/console_utf8.cpp)
endif()
function(ptgszlah_windows_program target)
  if(WIN32)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:ptgszlah_windows_program>)
  endif()
endfunction()
