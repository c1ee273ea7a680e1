# The packages, made by CPack from the install rules (cmake/install.cmake):
# on Linux a Debian package, ptgszlah_<version>_amd64.deb; in the Windows
# build a setup program, ptgszlah-<version>-setup.exe (NSIS). scripts/package.sh
# builds both into build-pkg/.
set(CPACK_PACKAGE_NAME ptgszlah)
set(CPACK_PACKAGE_VENDOR "ptgszlah developers")
set(CPACK_PACKAGE_CONTACT "ptgszlah developers <ptgszlah@example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "NAV data supply PTGSZLAH for car-service businesses")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads the dBase tables of a Hungarian car-service business's
invoicing program and writes the PTGSZLAH data supply for the tax
authority (NAV): one XML file in the authority's form-import format
listing the invoices of a chosen period. Holds the desktop program
ptgszlah (in Hungarian), the command-line export ptgszlah-export
and the demo database generator ptgszlah-demodb.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/packaging/copyright)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_FILE_NAME ptgszlah-${PROJECT_VERSION}-setup)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY ptgszlah)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ptgszlah)
  set(CPACK_NSIS_PACKAGE_NAME "ptgszlah ${PROJECT_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "ptgszlah ${PROJECT_VERSION}")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_MODIFY_PATH OFF)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
  # A 64-bit setup program (NSIS' amd64 stub), like the programs it installs:
  # it writes to the 64-bit Program Files and registry, and runs where only
  # 64-bit Windows programs run (as Debian's wine64 without wine32).
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  if(PTGSZLAH_BUILD_UI)
    # The Start-menu entry starts the program.
    set(CPACK_PACKAGE_EXECUTABLES "ptgszlah;PTGSZLAH adatfeladás")
    set(CPACK_NSIS_INSTALLED_ICON_NAME ptgszlah.exe)
    set(CPACK_NSIS_MUI_ICON ${CMAKE_BINARY_DIR}/src/ui/icons/ptgszlah.ico)
    set(CPACK_NSIS_MUI_UNIICON ${CMAKE_BINARY_DIR}/src/ui/icons/ptgszlah.ico)
  endif()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ptgszlah developers <ptgszlah@example.com>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The libraries the programs link are found by dpkg-shlibdeps; the file
  # of Qt's Hungarian texts that the program loads at start (qtbase_hu.qm,
  # cmake/qt_translation.cmake) comes from a package of its own.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(PTGSZLAH_BUILD_UI)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
  endif()
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
endif()

include(CPack)
