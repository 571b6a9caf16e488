# dist/: the three files the installer copies (`kestrel -INSTALL build/dist`).
set(KESTREL_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
add_custom_target(dist ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KESTREL_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:kestrel>
          ${PROJECT_SOURCE_DIR}/data/Kestrel.html ${PROJECT_SOURCE_DIR}/data/kestrel.xml
          ${KESTREL_DIST_DIR}
  DEPENDS kestrel ${PROJECT_SOURCE_DIR}/data/Kestrel.html ${PROJECT_SOURCE_DIR}/data/kestrel.xml
  COMMENT "Gathering the installer's files in dist/")

# The Debian package (`cpack -G DEB`). The programs live in /usr/lib/kestrel
# and read the site list and the manual beside their executable, where links
# lead to /usr/share/kestrel; /usr/bin holds links to the programs.
set(links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${links}/bin ${links}/lib)
foreach(program kestrel kestrel-cli)
  file(CREATE_LINK ../lib/kestrel/${program} ${links}/bin/${program} SYMBOLIC)
endforeach()
foreach(file kestrel.xml Kestrel.html)
  file(CREATE_LINK ../../share/kestrel/${file} ${links}/lib/${file} SYMBOLIC)
endforeach()
install(TARGETS kestrel kestrel-cli RUNTIME DESTINATION lib/kestrel)
install(FILES ${links}/bin/kestrel ${links}/bin/kestrel-cli DESTINATION bin)
install(FILES ${links}/lib/kestrel.xml ${links}/lib/Kestrel.html DESTINATION lib/kestrel)
install(FILES data/kestrel.xml data/Kestrel.html DESTINATION share/kestrel)
install(FILES data/kestrel.desktop DESTINATION share/applications)
install(FILES data/kestrel.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES LICENSE DESTINATION share/doc/kestrel RENAME copyright)
# Debian asks every package for a changelog, compressed reproducibly.
set(changelog ${CMAKE_BINARY_DIR}/package-changelog/changelog)
file(WRITE ${changelog}
  "kestrel (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Kestrel ${PROJECT_VERSION}.\n\n"
  " -- The Kestrel developers <kestrel@corvane.example>  Sun, 01 Nov 2026 12:00:00 +0000\n")
execute_process(COMMAND gzip -9nf ${changelog})
install(FILES ${changelog}.gz DESTINATION share/doc/kestrel)

set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Kestrel developers <kestrel@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collects lists of proxy servers from the web")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrel downloads the pages of web sites that publish proxy lists, picks the\nhost:port entries out of them and saves the list as text or a workbook.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Help and the web links go through xdg-open; the window needs Qt's platform
# plugins and its SVG icon reader, which no library links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, qt6-qpa-plugins, libqt6svg6")
include(CPack)
