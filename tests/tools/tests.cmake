# qel-ife runs as a child process; its output is read as JSON.
add_dependencies(qel_ife_test qel-ife)
target_link_libraries(qel_ife_test PRIVATE nlohmann_json::nlohmann_json)

# qel-scene runs as a child process; its JSON output is parsed.
add_dependencies(qel_scene_test qel-scene)
target_link_libraries(qel_scene_test PRIVATE nlohmann_json::nlohmann_json)

# The capture's music reader is tested as a unit; the tool runs as a child
# process checked with ffprobe and ffmpeg against qel-render's frames.
target_link_libraries(capture_encoder_test PRIVATE qel_capture_encoder PkgConfig::SNDFILE)
add_dependencies(qel_capture_test qel-capture qel-render)
target_link_libraries(qel_capture_test PRIVATE qel_capture_encoder nlohmann_json::nlohmann_json)
# Pieces drawn at the same time and joined, and large frames, against the
# one-piece capture and qel-render's frames.
add_dependencies(qel_capture_pieces_test qel-capture qel-render)
target_link_libraries(qel_capture_pieces_test PRIVATE nlohmann_json::nlohmann_json)
# The viewer's parts in-process; qel-view and qel-render's turntable as
# children under Xvfb, their PNGs read with stb.
target_link_libraries(viewer_test PRIVATE qel_viewer)
add_dependencies(qel_view_test qel qel-view qel-render)
target_link_libraries(qel_view_test PRIVATE PkgConfig::STB)

# Every tool runs as a child process on FIFOs made in place of its inputs.
add_dependencies(fifo_inputs_test qel-scene qel-ife qel-render qel-view)
# Every writing tool runs as a child process on outputs that are not files.
add_dependencies(output_paths_test qel-capture qel-render qel-scene qel-forge)
# qel-render's frames are read with stb.
target_link_libraries(qel_render_test PRIVATE PkgConfig::STB)
