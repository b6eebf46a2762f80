# Packages of what the tree installs: in the native tree `cpack` makes the
# Debian package (the programs, the device root, the manual pages), in a
# cross tree the Windows viewer's zip with its readme. scripts/package.sh
# runs both.
set(CPACK_PACKAGE_NAME kestrane)
set(CPACK_PACKAGE_VENDOR "Kestrane")
set(CPACK_PACKAGE_CONTACT "Kestrane developers <kestrane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Shows and works a Pocket PC handheld's screen from the desktop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME kestrane-${PROJECT_VERSION}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME kestrane-${PROJECT_VERSION}-win32)
  endif()
  set(CPACK_GENERATOR ZIP)
  install(FILES ${CMAKE_SOURCE_DIR}/viewer/README-windows.txt DESTINATION . RENAME README.txt)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # The libraries' packages (libpng, FFmpeg's, libstdc++) from what the programs link.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The simulated shell draws its text in DejaVu Sans.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "kestrane-cli scripts the handheld (taps, keys, text, screenshots, screen films)\nand shares it with browsers (kestrane-cli serve); kestrane-handheld is the\nsimulated handheld with the device agent in its device root.")
endif()
include(CPack)
