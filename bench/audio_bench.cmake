# audio_bench writes its song with the sound-file library.
target_link_libraries(audio_bench PRIVATE PkgConfig::SNDFILE)
