# The render benchmark builds its scenes with the render tests' scene builder
# and hooks the GL pointer table with the tests' recorder.
target_include_directories(render_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine ${PROJECT_SOURCE_DIR}/tests/support)
add_dependencies(render_bench qel_base_lib)
