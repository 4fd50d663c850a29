# install_test installs the build under a temporary DESTDIR with cmake and
# runs the installed programs; everything installed must be built first.
target_link_libraries(install_test PRIVATE PkgConfig::STB)
target_compile_definitions(install_test PRIVATE
  QEL_CMAKE_COMMAND="${CMAKE_COMMAND}" QEL_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(install_test qel qel-render qel-capture qel-scene qel-ife qel-forge qel_base_lib qel_wm_lib qel_tl_lib)
if(TARGET qel_forge_content)
  add_dependencies(install_test qel_forge_content)
endif()
