# Compiler settings that the programs' results depend on. Every build of this
# source (the programs, the tests, the fuzz targets, the Windows cross build)
# includes this file before it declares a target, so every target gets them.
#
# The numbers must come out bit for bit the same on every compiler and
# platform: every float sum is rounded after each term, products are formed
# in double, and nothing may merge or reorder those steps.
#   -ffp-contract=off         no fused multiply-add: a*b+c keeps its rounding
#   -fno-fast-math            no reassociation, no reciprocal tricks
#   -fno-tree-slp-vectorize   GCC's basic-block vectoriser can reuse a double
#                             where the code rounds it to float and widens it
#                             again, which drops a rounding (GCC 12)
# (x86-64 compilers do float and double arithmetic in SSE registers, never in
# the wider x87 ones, so no flag is needed for that.)
include_guard(GLOBAL)
add_compile_options(-ffp-contract=off -fno-fast-math)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-fno-tree-slp-vectorize)
endif()
