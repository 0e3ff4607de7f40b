# Installation of the program and its Debian package.
#   cmake --install <build> [--prefix DIR]        the program, menu entry and icons
#   cd <build> && cpack -G DEB                    screenchalk_<version>_<arch>.deb
include(GNUInstallDirs)
install(TARGETS screenchalk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME screenchalk)
set(CPACK_PACKAGE_VENDOR "ScreenChalk developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chalk board over the screen, with a Japanese interface")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGE_CONTACT "ScreenChalk developers <screenchalk@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Installed programs carry no debugging sections.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links (Qt, libjpeg, libcanberra, X11) are found
# by dpkg-shlibdeps; added here is what it loads or reads at run time instead:
# Qt's platform plugins (X11/XWayland), the SVG plugins that draw the buttons and
# the icon, Qt's Japanese translations (the save dialog), the chime's sound file and
# a font with Japanese glyphs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6svg6, qt6-qpa-plugins, qt6-translations-l10n, sound-theme-freedesktop, fonts-noto-cjk")
# libcanberra0 plays through ALSA; on a desktop whose sound server is PulseAudio or
# PipeWire its PulseAudio back end reaches the speakers directly.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcanberra-pulse")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
include(CPack)
