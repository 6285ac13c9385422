# Writes the header that tells the program its version and the day it was built. Run at every
# build; the header is replaced only when its text changes (a new day, a new version), so that
# an unchanged build recompiles nothing. The day is UTC, and SOURCE_DATE_EPOCH, when set, stands
# for now, so that a package built twice from the same sources holds the same bytes.
string(TIMESTAMP day "%Y-%m-%d" UTC)
set(text "// Written by buildstamp.cmake at each build.\n#pragma once\n\n")
string(APPEND text "#define QUILLMERE_BUILD_VERSION \"${VERSION}\"\n")
string(APPEND text "#define QUILLMERE_BUILD_DATE \"${day}\"\n")
file(WRITE "${OUTPUT}.new" "${text}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.new" "${OUTPUT}")
file(REMOVE "${OUTPUT}.new")
