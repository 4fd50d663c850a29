# The render tests write PNG pictures of their scenes on request
# (QEL_RENDER_PNG=folder) with the tools' copy of stb_image_write.
foreach(t render_test render_road_test render_copies_test draw_object_test particles_test shadow_test)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE qel_stb_write)
  endif()
endforeach()

# The texture file tests write their fixture images with stb_image_write.
if(TARGET texture_files_test)
  target_link_libraries(texture_files_test PRIVATE qel_stb_write)
endif()

# Seed corpus maker of fuzz/scene (writer-made scenes, with the scene tests'
# fixture): build/fuzz/fuzz_scene_corpus fuzz/scene/corpus
add_executable(fuzz_scene_corpus ${PROJECT_SOURCE_DIR}/fuzz/scene/make_corpus.cpp)
set_target_properties(fuzz_scene_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
target_include_directories(fuzz_scene_corpus PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(fuzz_scene_corpus PRIVATE QEL_SHOW_DIR="${QEL_SHOW_DIR}")
target_link_libraries(fuzz_scene_corpus PRIVATE qel_engine)
add_dependencies(fuzz_scene_corpus qel_base_lib)
