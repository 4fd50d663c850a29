# The show's content and the whole show: they need the tools and the content
# in the show folder.
target_link_libraries(content_test PRIVATE PkgConfig::SNDFILE)
target_link_libraries(frames_test PRIVATE PkgConfig::STB)
target_link_libraries(overlay_pieces_test PRIVATE PkgConfig::STB)
add_dependencies(overlay_pieces_test qel-forge)
foreach(test content_test frames_test show_run_test)
  add_dependencies(${test} qel qel-forge qel-render qel-ife)
  if(TARGET qel-scene)
    add_dependencies(${test} qel-scene)
  endif()
endforeach()
add_dependencies(stall_test qel)
add_dependencies(voxel_frames_test qel)
