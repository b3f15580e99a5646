# qv-ld's driver and layout (allocation, binding, layout, memory check) over a
# script and an object taken from one input. Seeds: fuzz/qvld_layout_corpus.
qv_fuzz_target(NAME qvld_layout_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvld_layout_fuzz_target.cpp
               LIBS qvld qv SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvld_layout_corpus)
