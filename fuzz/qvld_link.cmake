# A whole qv-ld link over a script and up to three objects or archives split
# from one input. Seeds: fuzz/qvld_link_corpus (fixture scripts with qv-as
# objects; the damaged objects and archives of
# tests/qvld/ld_hostile_input_test.cpp; archives of members with paths,
# damaged symbol indexes and thin archives, definition loops and negative
# script values of ld_messages_test.cpp; sections at the end of the address
# space of ld_address_space_test.cpp; orphans of every kind of flags of
# ld_orphans_test.cpp; a COMMON against a member's definition of
# ld_inputs_test.cpp; sections not allocated, reservations and empty
# statements of ld_layout_shapes_test.cpp: each written there by its test with
# QVLD_LINK_SEEDS=<the corpus directory>).
qv_fuzz_target(NAME qvld_link_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvld_link_fuzz_target.cpp
               LIBS qvld qv SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvld_link_corpus)
