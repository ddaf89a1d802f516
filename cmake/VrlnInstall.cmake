# What `cmake --install` and `cpack -G DEB` ship: the two programs and their manual
# pages, the desktop entry and the icons, the licence and the Debian changelog. Only
# targets that were built are installed (the updater needs Qt).
include(GNUInstallDirs)

find_program(VRLN_GZIP gzip REQUIRED)
# Debian wants manual pages and changelogs compressed at the highest level, without the
# name and date gzip would otherwise store (the package must not change when rebuilt).
function(vrln_gzipped source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${VRLN_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(_gzipped ${PROJECT_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_gzipped})
set(_compressed_files)
foreach(program vrln-update vrln-unzip)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    vrln_gzipped(${_packaging}/man/${program}.1 ${_gzipped}/${program}.1.gz)
    list(APPEND _compressed_files ${_gzipped}/${program}.1.gz)
    install(FILES ${_gzipped}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
vrln_gzipped(${_packaging}/changelog ${_gzipped}/changelog.gz)
list(APPEND _compressed_files ${_gzipped}/changelog.gz)
add_custom_target(vrln_compressed_docs ALL DEPENDS ${_compressed_files})
install(FILES ${_gzipped}/changelog.gz ${_packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CONTACT "Vorlena updater maintainers <vrln@ostrada.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs are shipped stripped; their symbols are not shipped.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Picture updater for Vorlena")
# Already wrapped: CPack copies the lines as they are.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vrln-update fetches the new picture archives of Vorlena from the maker's FTP
server and installs them into the product's folder of a Wine prefix. Its
window is in French.
.
The package also holds vrln-unzip, a zip extraction tool used like unzip: it
lists, tests and extracts stored, shrunk, reduced, imploded and deflated
members, with traditional encryption.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps; the window is laid out in the metrics
# of the classic 8-point dialog font, which these packages provide.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wine | fonts-liberation")
include(CPack)
