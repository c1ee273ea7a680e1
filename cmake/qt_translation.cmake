# Qt's own texts in Hungarian (the folder dialog's labels and buttons, the
# message boxes' standard buttons) and the program's user guide.
#
#   PTGSZLAH_QT_TRANSLATION   Qt's translation file qtbase_hu.qm, from
#                             Debian's qt6-translations-l10n; the file is the
#                             same on every platform, so the Windows build
#                             (whose Qt is built without translations) ships
#                             this one beside the program
#   PTGSZLAH_GUIDE            the user guide (docs/felhasznaloi-utmutato.md),
#                             PTGSZLAH_GUIDE_DIR its folder
#   ptgszlah_deploy_qt_translation(target)
#                             copies the translation file into "translations"
#                             beside the target's executable after it is built,
#                             where the program looks first (src/ui/QtTranslation.h)
set(PTGSZLAH_QT_TRANSLATION /usr/share/qt6/translations/qtbase_hu.qm
    CACHE FILEPATH "Qt's Hungarian translation file (qtbase_hu.qm)")
if(NOT EXISTS "${PTGSZLAH_QT_TRANSLATION}")
  message(FATAL_ERROR "${PTGSZLAH_QT_TRANSLATION} is missing: install Debian's qt6-translations-l10n "
                      "(scripts/setup.sh), or name the file with -DPTGSZLAH_QT_TRANSLATION=...")
endif()
set(PTGSZLAH_GUIDE_DIR ${CMAKE_SOURCE_DIR}/docs)
set(PTGSZLAH_GUIDE ${PTGSZLAH_GUIDE_DIR}/felhasznaloi-utmutato.md)

function(ptgszlah_deploy_qt_translation target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${target}>/translations"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${PTGSZLAH_QT_TRANSLATION}" "$<TARGET_FILE_DIR:${target}>/translations/"
    VERBATIM)
endfunction()
