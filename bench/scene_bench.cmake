# The scene benchmark builds its generated scene with the tests' fixture.
target_include_directories(scene_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine)
add_dependencies(scene_bench qel_base_lib)
