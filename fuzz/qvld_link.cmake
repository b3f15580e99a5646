# A whole qv-ld link over a script and up to three objects split from one
# input. Seeds: fuzz/qvld_link_corpus (fixture scripts with qv-as objects).
qv_fuzz_target(NAME qvld_link_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvld_link_fuzz_target.cpp
               LIBS qvld qv SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvld_link_corpus)
