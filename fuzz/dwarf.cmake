# The debug tables over arbitrary image bytes. Seeds: fuzz/dwarf_corpus
# (qv-as images and objects, hand-made DWARF with every form of a location
# and of a range list, C-compiler images of DWARF 4 and 5, and the inputs
# that once made libdwarf or the walk fail).
qv_fuzz_target(NAME dwarf_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dwarf_fuzz_target.cpp
               LIBS qvdebugger SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/dwarf_corpus)
if(QV_BUILD_TESTS)
  # A seed that once trapped the walk in a loop: fail fast instead of hanging.
  set_tests_properties(dwarf_fuzz_corpus_replay PROPERTIES TIMEOUT 120)
endif()
