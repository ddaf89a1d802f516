# What `cmake --install` and `cpack -G DEB` ship: the two programs, the desktop entry
# and the icon. Only targets that were built are installed (the updater needs Qt).
include(GNUInstallDirs)

foreach(program vrln-update vrln-unzip)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET vrln-update)
  set(_icons ${PROJECT_SOURCE_DIR}/src/app/resources/icons)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/vrln-update.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${_icons}/vrln-update.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
  foreach(size 128 256)
    install(FILES ${_icons}/vrln-update-${size}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
      RENAME vrln-update.png)
  endforeach()
  install(FILES ${_icons}/vrln-update.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

set(CPACK_PACKAGE_NAME vrln)
set(CPACK_PACKAGE_VENDOR "Ostrada")
set(CPACK_PACKAGE_VERSION "1.0.0")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Picture updater for Vorlena")
set(CPACK_PACKAGE_DESCRIPTION
  "Fetches the new picture archives of Vorlena from the maker's FTP server and installs them into the product's folder; includes vrln-unzip, a zip extraction tool.")
set(CPACK_PACKAGE_CONTACT "Vorlena updater maintainers <vrln@ostrada.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Library dependencies come from dpkg-shlibdeps; the window is laid out in the metrics
# of the classic 8-point dialog font, which these packages provide.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine | fonts-liberation")
include(CPack)
