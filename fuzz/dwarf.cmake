# The debug tables over arbitrary image bytes. Seeds: fuzz/dwarf_corpus
# (qv-as images and objects, hand-made DWARF, a C-compiler image).
qv_fuzz_target(NAME dwarf_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dwarf_fuzz_target.cpp
               LIBS qvdebugger SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/dwarf_corpus)
