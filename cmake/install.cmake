# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local     (DESTDIR in the environment)
#   cd build && cpack                             (build/qel_<version>_<arch>.deb)
#
# Layout under the prefix:
#   lib/qel/                  the show folder: qel, the tools, Modules/, data/, textures/
#   bin/qel, bin/qel-...      relative symbolic links into lib/qel/
#   share/applications/qel.desktop
#   share/icons/hicolor/256x256/apps/qel.png   (drawn by qel-forge --icon)
#   share/doc/qel/README.md
# The programs find their folder from the real path of their executable, so
# the links on PATH lead them to lib/qel/. Nothing is written under the prefix
# at run time.

set(QEL_INSTALL_DIR lib/qel)
set(QEL_PROGRAMS qel qel-render qel-capture qel-view qel-scene qel-ife qel-forge)

install(TARGETS ${QEL_PROGRAMS} RUNTIME DESTINATION ${QEL_INSTALL_DIR})
install(TARGETS qel_base_lib qel_wm_lib qel_tl_lib LIBRARY DESTINATION ${QEL_INSTALL_DIR}/Modules)

# The links are made once here and installed as links (relative, so they
# hold under any prefix and DESTDIR).
set(QEL_LINK_DIR ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${QEL_LINK_DIR})
foreach(program ${QEL_PROGRAMS})
  file(CREATE_LINK ../${QEL_INSTALL_DIR}/${program} ${QEL_LINK_DIR}/${program} SYMBOLIC)
  install(FILES ${QEL_LINK_DIR}/${program} DESTINATION bin)
endforeach()

install(FILES ${CMAKE_CURRENT_LIST_DIR}/qel.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/qel)

if(QEL_FORGE)
  # Only the generated content: the show folder in the build may hold more.
  install(DIRECTORY ${QEL_SHOW_DIR}/data ${QEL_SHOW_DIR}/textures DESTINATION ${QEL_INSTALL_DIR}
          FILES_MATCHING PATTERN "*.vnt" PATTERN "*.ife" PATTERN "*.ogg" PATTERN "*.tga" PATTERN "*.jpg"
                         PATTERN "*.png")
  install(FILES ${QEL_ICON_FILE} DESTINATION share/icons/hicolor/256x256/apps)
endif()

# The Debian package. dpkg-shlibdeps finds the packages of the libraries the
# programs and the companion libraries link (SDL2, OpenAL, libsndfile, FFmpeg,
# zlib, the C++ runtime); the libraries opened by name at run time are named
# here: OpenGL and GLU, Mesa's drivers behind them, and EGL, which SDL's
# offscreen driver opens for the tools that draw without a display.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qel)
set(CPACK_PACKAGE_VENDOR qel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo with a small 3D engine")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A 158-second real-time show of 3D scenes, 2D overlays and music, drawn with OpenGL.\n"
  "Includes qel-render (frames to PNG), qel-capture (the show to MP4), qel-scene and\n"
  "qel-ife (the scene and overlay formats), qel-view (a window on any scene or model)\n"
  "and qel-forge (the content generator).")
set(CPACK_PACKAGE_CONTACT "qel maintainers <qel@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libglu1-mesa, libgl1-mesa-dri, libegl1")
# qel-forge's default font, needed only to write the content anew.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
