# sound_test writes its sound fixtures with the sound-file library and runs
# the show as a child process.
target_link_libraries(sound_test PRIVATE PkgConfig::SNDFILE)
add_dependencies(sound_test qel)
# voxel_test writes pictures of the field on request with stb_image_write.
target_link_libraries(voxel_test PRIVATE qel_stb_write)
