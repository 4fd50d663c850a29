# Model import: the importer in-process, qel-scene and qel-render as children;
# fixtures are written with stb and frames read back with it.
add_dependencies(qel_import_test qel-scene qel-render)
target_link_libraries(qel_import_test PRIVATE qel_import nlohmann_json::nlohmann_json PkgConfig::STB)

# The importer's messages in-process; qel-scene and qel-render's turntable as
# children; the large image is made with zlib.
add_dependencies(import_messages_test qel-scene qel-render)
target_link_libraries(import_messages_test PRIVATE qel_import ZLIB::ZLIB)
