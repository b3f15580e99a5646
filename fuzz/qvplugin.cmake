# The project manager over arbitrary bytes, read as a project file and as
# the plug-in settings file. Seeds: fuzz/qvplugin_corpus and the project
# test fixtures.
qv_fuzz_target(NAME qvplugin_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvplugin_fuzz_target.cpp
               LIBS qvplugin qvdebugger
               SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvplugin_corpus ${PROJECT_SOURCE_DIR}/tests/fixtures/plugin)
