# What `cmake --install` (and so the packages, cmake/packaging.cmake) puts
# where. On Linux the usual places under the prefix (GNUInstallDirs): the
# programs in bin, the desktop entry, the icon in the hicolor theme, the
# manual pages (gzipped, as Debian keeps them) and, under the documentation
# folder, the example alias file, the copyright, the changelog and the user
# guide. On Windows everything goes into the program's folder itself: the
# programs, the Qt libraries beside them, Qt's Hungarian texts in
# translations/, the icon, the user guide and the example alias file.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(PTGSZLAH_PROGRAMS ptgszlah-export ptgszlah-demodb)
if(PTGSZLAH_BUILD_UI)
  list(PREPEND PTGSZLAH_PROGRAMS ptgszlah)
endif()
set(PTGSZLAH_ICON_DIR ${CMAKE_BINARY_DIR}/src/ui/icons)
set(PTGSZLAH_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(PTGSZLAH_GENERATED ${CMAKE_BINARY_DIR}/packaging)

if(WIN32)
  set(PTGSZLAH_EXAMPLE_FOLDER "C:\\Szerviz\\Adat")
  configure_file(${PTGSZLAH_PACKAGING}/aliases.conf.in ${PTGSZLAH_GENERATED}/aliases.conf.example @ONLY
                 NEWLINE_STYLE CRLF)
  install(TARGETS ${PTGSZLAH_PROGRAMS} RUNTIME DESTINATION .)
  install(FILES ${PTGSZLAH_GENERATED}/aliases.conf.example DESTINATION .)
  if(PTGSZLAH_BUILD_UI)
    install(FILES ${PTGSZLAH_ICON_DIR}/ptgszlah.ico ${PTGSZLAH_GUIDE} DESTINATION .)
    install(FILES ${PTGSZLAH_WINDOWS_TRANSLATION} DESTINATION translations)
    # Qt's libraries and the MinGW runtime they import beside the program,
    # the plugins it loads in their folders there (cmake/windows_runtime.cmake
    # lists them; windeployqt would copy them, Debian has none).
    install(FILES ${PTGSZLAH_WINDOWS_DLLS} DESTINATION .)
    set(installed_libraries)
    foreach(dll IN LISTS PTGSZLAH_WINDOWS_DLLS)
      get_filename_component(name "${dll}" NAME)
      list(APPEND installed_libraries ${name})
    endforeach()
    foreach(plugin IN LISTS PTGSZLAH_WINDOWS_PLUGINS)
      get_filename_component(name "${plugin}" NAME)
      get_filename_component(kind "${plugin}" DIRECTORY)
      get_filename_component(kind "${kind}" NAME)
      install(FILES ${plugin} DESTINATION ${kind})
      list(APPEND installed_libraries ${kind}/${name})
    endforeach()
    # Stripped with the programs (cpack, cmake --install --strip): Qt's DLLs
    # carry their symbols, a third of their size.
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        foreach(file ${installed_libraries})
          execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                          RESULT_VARIABLE failed)
          if(failed)
            message(FATAL_ERROR \"${CMAKE_STRIP} failed on \${file}\")
          endif()
        endforeach()
      endif()")
  endif()
  return()
endif()

set(PTGSZLAH_EXAMPLE_FOLDER /srv/szerviz/adat)
configure_file(${PTGSZLAH_PACKAGING}/aliases.conf.in ${PTGSZLAH_GENERATED}/aliases.conf @ONLY)
configure_file(${PTGSZLAH_PACKAGING}/changelog.in ${PTGSZLAH_GENERATED}/changelog @ONLY)

install(TARGETS ${PTGSZLAH_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages (written from the programs' --help by tools/man/update.sh,
# kept in step by the test man_pages) and the changelog, compressed as
# Debian wants them: gzip -9, no name or time stamp inside.
set(PTGSZLAH_GZIPPED)
set(PTGSZLAH_MAN_PAGES ptgszlah-export ptgszlah-demodb)
if(PTGSZLAH_BUILD_UI)
  list(PREPEND PTGSZLAH_MAN_PAGES ptgszlah)
endif()
foreach(page IN LISTS PTGSZLAH_MAN_PAGES)
  set(in ${CMAKE_SOURCE_DIR}/tools/man/${page}.1)
  set(out ${PTGSZLAH_GENERATED}/${page}.1.gz)
  add_custom_command(OUTPUT ${out} COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${in} ${out}
                     DEPENDS ${in} VERBATIM)
  list(APPEND PTGSZLAH_GZIPPED ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${PTGSZLAH_GENERATED}/changelog.gz
                   COMMAND sh -c "gzip -9nc \"$0\" > \"$1\"" ${PTGSZLAH_GENERATED}/changelog
                           ${PTGSZLAH_GENERATED}/changelog.gz
                   DEPENDS ${PTGSZLAH_GENERATED}/changelog VERBATIM)
list(APPEND PTGSZLAH_GZIPPED ${PTGSZLAH_GENERATED}/changelog.gz)
add_custom_target(ptgszlah_gzipped ALL DEPENDS ${PTGSZLAH_GZIPPED})

install(FILES ${PTGSZLAH_GENERATED}/changelog.gz ${PTGSZLAH_PACKAGING}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PTGSZLAH_GENERATED}/aliases.conf DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

if(PTGSZLAH_BUILD_UI)
  install(FILES ${PTGSZLAH_PACKAGING}/ptgszlah.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PTGSZLAH_GUIDE} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES ${PTGSZLAH_ICON_DIR}/ptgszlah-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ptgszlah.png)
  endforeach()
endif()
