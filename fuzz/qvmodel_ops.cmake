# The model's operations over arbitrary commands and operands. Seeds:
# fuzz/qvmodel_ops_corpus (records of edge commands: see the target's header).
if(TARGET qvmodel)
  qv_fuzz_target(NAME qvmodel_ops_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/qvmodel_ops_fuzz_target.cpp
                 LIBS qvmodel SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/qvmodel_ops_corpus)
endif()
