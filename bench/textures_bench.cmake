# The texture benchmark writes its JPEG fixtures with stb_image_write and
# opens the base and texture loader libraries of the show folder.
target_link_libraries(textures_bench PRIVATE qel_stb_write)
add_dependencies(textures_bench qel_base_lib qel_wm_lib qel_tl_lib)
