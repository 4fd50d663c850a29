# sound_test writes its sound fixtures with the sound-file library and runs
# the show as a child process.
target_link_libraries(sound_test PRIVATE PkgConfig::SNDFILE)
add_dependencies(sound_test qel)
# voxel_test writes pictures of the field on request with stb_image_write.
target_link_libraries(voxel_test PRIVATE qel_stb_write)
# player_process_test runs the show with its options under Xvfb, compares
# screenshots with qel-render's frames and reads the recorded mix.
target_link_libraries(player_process_test PRIVATE PkgConfig::STB PkgConfig::SNDFILE)
add_dependencies(player_process_test qel qel-render)
# reload_test writes a replacement image with stb_image_write.
target_link_libraries(reload_test PRIVATE qel_stb_write)
add_dependencies(reload_test qel)
# watch_process_test runs a copy of the show folder with --watch under Xvfb.
target_link_libraries(watch_process_test PRIVATE PkgConfig::STB)
add_dependencies(watch_process_test qel)
# shader_cache_process_test runs the show under Xvfb with an empty shader cache.
add_dependencies(shader_cache_process_test qel)
