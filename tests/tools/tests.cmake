# qel-ife runs as a child process; its output is read as JSON.
add_dependencies(qel_ife_test qel-ife)
target_link_libraries(qel_ife_test PRIVATE nlohmann_json::nlohmann_json)

# qel-scene runs as a child process; its JSON output is parsed.
add_dependencies(qel_scene_test qel-scene)
target_link_libraries(qel_scene_test PRIVATE nlohmann_json::nlohmann_json)
