# Writes OUTPUT, a C++ source holding the viewer library and its licence texts
# as byte arrays, from the files the npm package installed:
#   cmake -DPACKAGE=<web/node_modules/3dmol> -DSCRIPT=<page_script.js> -DOUTPUT=<file.cpp> -P embed_viewer.cmake
# The page's own script (SCRIPT) goes with it.
# Fails when the package is missing: ModelReport is never built without its viewer.
set(library "${PACKAGE}/build/3Dmol-min.js")
set(licence "${PACKAGE}/LICENSE")
set(notices "${PACKAGE}/build/3Dmol-min.js.LICENSE.txt")
foreach(f IN ITEMS "${library}" "${licence}" "${notices}")
  if(NOT EXISTS "${f}")
    message(FATAL_ERROR "ModelReport: the molecule viewer is missing (${f}).\n"
      "Install it once with: (cd web && npm ci)   -- needs nodejs and npm (Debian packages)")
  endif()
endforeach()

function(qv_bytes file name out)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR size "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 32 bytes keep the generated source readable by tools.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
  set(${out} "const unsigned char ${name}Bytes[] = {\n${bytes}0x00};\nconst std::string_view ${name}(reinterpret_cast<const char*>(${name}Bytes), ${size});\n" PARENT_SCOPE)
endfunction()

qv_bytes("${library}" kViewerLibrary library_text)
qv_bytes("${licence}" kViewerLicence licence_text)
qv_bytes("${notices}" kViewerNotices notices_text)
qv_bytes("${SCRIPT}" kPageScript script_text)
file(WRITE "${OUTPUT}.tmp"
  "// Generated at build time from the npm package 3dmol; do not edit.\n"
  "#include \"report/viewer_library.h\"\n\nnamespace qv::report {\n${library_text}${licence_text}${notices_text}${script_text}}  // namespace qv::report\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
