# A whole qv-ld link over a script and up to three objects or archives split
# from one input. Seeds: fuzz/qvld_link_corpus (fixture scripts with qv-as
# objects, and the damaged objects and archives of
# tests/qvld/ld_hostile_input_test.cpp, written there by that test with
# QVLD_LINK_SEEDS=<the corpus directory>).
qv_fuzz_target(NAME qvld_link_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvld_link_fuzz_target.cpp
               LIBS qvld qv SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvld_link_corpus)
