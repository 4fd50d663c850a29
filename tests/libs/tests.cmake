# The texture loader test opens Modules/TL.so itself and makes its fixtures
# with stb_image_write (the tools' copy), libjpeg (progressive JPEG) and zlib.
find_package(JPEG REQUIRED)
target_link_libraries(tl_test PRIVATE qel_libs_api qel_stb_write JPEG::JPEG ZLIB::ZLIB ${CMAKE_DL_LIBS})
add_dependencies(tl_test qel_tl_lib)
