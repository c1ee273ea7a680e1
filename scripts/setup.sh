#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian 12's packages.
# Run as root on a fresh machine; does nothing that is already done.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkgconf            # build
  libgtest-dev libgmock-dev          # core tests
  qt6-base-dev qt6-base-dev-tools libgl-dev  # the program's windows
  qt6-translations-l10n              # Qt's own texts in Hungarian (qtbase_hu.qm), for both builds
  libxml2-utils                      # xmllint: an XML parser we did not write, for tests
  python3-dbf python3-dbfread        # dBase peers we did not write, for tests
  python3-stdnum                     # a tax number validator we did not write, for tests
  libdbd-xbase-perl                  # another dBase peer (dbf_dump), for tests
  xvfb xauth fonts-dejavu-core       # a virtual display for the program and its screenshots
  openbox x11-utils x11-apps         # a window manager on it; xprop, xwininfo, xwd: the screen as the X server holds it
  poppler-utils                      # pdfinfo, pdftotext, pdffonts: PDF readers we did not write, for tests
  desktop-file-utils icoutils        # desktop-file-validate, icotool: checkers of the installed desktop entry and icon
  groff-base                         # groff: reads the manual pages in the tests
)

source "$(dirname "${BASH_SOURCE[0]}")/debian-packages.sh"
install_missing_packages "${PACKAGES[@]}"
