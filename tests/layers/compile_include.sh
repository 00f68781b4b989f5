#!/bin/sh
# compile_include.sh HEADER COMPILER FLAG...: compiles a file that includes
# HEADER alone, with a layer's include folders as FLAGs.
header=$1 compiler=$2
shift 2
printf '#include "%s"\n' "$header" | "$compiler" -std=c++20 -fsyntax-only -x c++ "$@" -
