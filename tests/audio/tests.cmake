# The audio layer's tests write their sound fixtures with the sound-file library.
target_link_libraries(audio_test PRIVATE PkgConfig::SNDFILE)
