# Writes a C++ source that defines one std::string_view per file, over the
# file's bytes, so that the program carries them:
#   cmake -DOUTPUT=out.cpp -DHEADER=lang/embedded_catalogues.h
#         -DNAMESPACE=vellora::lang::embedded -DNAMES="A|B" -DFILES="a|b"
#         -P embed.cmake
# The bytes are followed by a NUL that the view leaves out.
string(REPLACE "|" ";" NAMES "${NAMES}")
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Made by cmake/embed.cmake at build time; not edited by hand.\n")
string(APPEND text "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n\nnamespace {\n\n")
list(LENGTH NAMES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET NAMES ${i} name)
  list(GET FILES ${i} file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Twenty bytes a line.
  string(REGEX REPLACE "((('[^']*',){20}))" "\\1\n  " bytes "${bytes}")
  string(APPEND text "const char ${name}_BYTES[] = {\n  ${bytes}'\\0'};\n\n")
  set(size_${name} ${size})
endforeach()
string(APPEND text "}  // namespace\n\n")
foreach(name ${NAMES})
  string(APPEND text "const std::string_view ${name}(${name}_BYTES, ${size_${name}});\n")
endforeach()
string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
