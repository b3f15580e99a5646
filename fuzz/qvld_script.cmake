# qv-ld's script parser over arbitrary script text. Seeds: fuzz/qvld_script_corpus
# and the script fixtures.
qv_fuzz_target(NAME qvld_script_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvld_script_fuzz_target.cpp
               LIBS qvld qv SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvld_script_corpus
               ${PROJECT_SOURCE_DIR}/tests/fixtures/qvld)
