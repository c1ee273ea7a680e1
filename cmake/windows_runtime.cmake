# What the program's windows need beside their .exe on Windows: Qt's DLLs
# and plugins (from the Qt built by scripts/build-qt-windows.sh) and the
# MinGW runtime DLLs that Qt's DLLs import. The .exe files themselves are
# linked statically and import none of these but Qt's.
#
# After include() (with Qt6 found):
#   PTGSZLAH_WINDOWS_DLLS      full paths of the DLLs that go next to ptgszlah.exe
#   PTGSZLAH_WINDOWS_PLUGINS   full paths of the plugins; each goes into the
#                              folder of its kind next to the .exe
#                              (plugins/platforms/qwindows.dll -> platforms/)
#   PTGSZLAH_WINDOWS_TRANSLATION
#                              Qt's Hungarian texts (cmake/qt_translation.cmake),
#                              which go into translations/ next to the .exe
#   PTGSZLAH_WINEPATH          Wine's search path for the build tree's .exe
#                              files (Qt's bin folder and the runtime's folders)
#   PTGSZLAH_WINE_QT           runs such an .exe under Wine with that path
#                              (${CMAKE_BINARY_DIR}/wine-qt.sh)
#   ${CMAKE_BINARY_DIR}/windows-runtime.txt
#                              the same, one line each: the file, a tab, its
#                              folder relative to the .exe ("." or "platforms",
#                              "translations" for the translation file)
#   ptgszlah_windows_deploy(target)
#                              copies them next to the target's .exe after it is
#                              built, so that it starts without WINEPATH
# tests/windows/runtime_closure.cmake checks that the list holds every DLL that
# the .exe and the plugins import, directly or through each other.
if(NOT WIN32)
  return()
endif()

get_filename_component(PTGSZLAH_QT_PREFIX "${Qt6_DIR}/../../.." ABSOLUTE)
set(PTGSZLAH_QT_BIN "${PTGSZLAH_QT_PREFIX}/bin")

# Qt's own DLLs that ptgszlah.exe uses, and the plugins it loads: the
# Windows platform (the native windows and dialogs) and the Windows styles.
set(PTGSZLAH_WINDOWS_DLLS)
foreach(module Core Gui Widgets)
  list(APPEND PTGSZLAH_WINDOWS_DLLS "${PTGSZLAH_QT_BIN}/Qt6${module}.dll")
endforeach()
set(PTGSZLAH_WINDOWS_PLUGINS
  "${PTGSZLAH_QT_PREFIX}/plugins/platforms/qwindows.dll"
  "${PTGSZLAH_QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll")

# The MinGW runtime that Qt's DLLs were linked against, from the compiler.
set(PTGSZLAH_WINDOWS_RUNTIME_FOLDERS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "The MinGW runtime DLL ${dll} was not found (${CMAKE_CXX_COMPILER} -print-file-name)")
  endif()
  get_filename_component(found "${found}" REALPATH)
  list(APPEND PTGSZLAH_WINDOWS_DLLS "${found}")
  get_filename_component(folder "${found}" DIRECTORY)
  list(APPEND PTGSZLAH_WINDOWS_RUNTIME_FOLDERS "${folder}")
endforeach()
list(REMOVE_DUPLICATES PTGSZLAH_WINDOWS_RUNTIME_FOLDERS)

set(PTGSZLAH_WINDOWS_TRANSLATION "${PTGSZLAH_QT_TRANSLATION}")

foreach(file IN LISTS PTGSZLAH_WINDOWS_DLLS PTGSZLAH_WINDOWS_PLUGINS)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is missing: build Qt for Windows with scripts/build-qt-windows.sh")
  endif()
endforeach()

# Unix folders as Wine sees them (drive Z: is the root).
set(PTGSZLAH_WINEPATH)
foreach(folder "${PTGSZLAH_QT_BIN}" ${PTGSZLAH_WINDOWS_RUNTIME_FOLDERS})
  string(REPLACE "/" "\\" folder "Z:${folder}")
  list(APPEND PTGSZLAH_WINEPATH "${folder}")
endforeach()
list(JOIN PTGSZLAH_WINEPATH ";" PTGSZLAH_WINEPATH)

# The runner of the build tree's Qt programs under Wine (cmake/wine-qt.sh.in):
# build-time tools and the window tests run through it.
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-qt.sh.in ${CMAKE_BINARY_DIR}/wine-qt.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(PTGSZLAH_WINE_QT ${CMAKE_BINARY_DIR}/wine-qt.sh)

set(lines "")
foreach(file IN LISTS PTGSZLAH_WINDOWS_DLLS)
  string(APPEND lines "${file}\t.\n")
endforeach()
foreach(file IN LISTS PTGSZLAH_WINDOWS_PLUGINS)
  get_filename_component(kind "${file}" DIRECTORY)
  get_filename_component(kind "${kind}" NAME)
  string(APPEND lines "${file}\t${kind}\n")
endforeach()
string(APPEND lines "${PTGSZLAH_WINDOWS_TRANSLATION}\ttranslations\n")
file(WRITE "${CMAKE_BINARY_DIR}/windows-runtime.txt" "${lines}")

function(ptgszlah_windows_deploy target)
  set(commands)
  foreach(file IN LISTS PTGSZLAH_WINDOWS_DLLS)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different "${file}" "$<TARGET_FILE_DIR:${target}>/")
  endforeach()
  foreach(file IN LISTS PTGSZLAH_WINDOWS_PLUGINS)
    get_filename_component(kind "${file}" DIRECTORY)
    get_filename_component(kind "${kind}" NAME)
    list(APPEND commands
         COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/${kind}"
         COMMAND ${CMAKE_COMMAND} -E copy_if_different "${file}" "$<TARGET_FILE_DIR:${target}>/${kind}/")
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD ${commands} VERBATIM)
endfunction()
