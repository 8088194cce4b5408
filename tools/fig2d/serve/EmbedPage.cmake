# Writes OUTPUT, a C++ source defining PageAssets() with the page's files as string literals.
# Run as: cmake -DOUTPUT=... -DSOURCE_DIR=... -P EmbedPage.cmake
set(body "// Generated from tools/fig2d/serve/page by EmbedPage.cmake; do not edit.\n")
string(APPEND body "#include \"tools/fig2d/serve/PageAssets.h\"\n\nnamespace fig2d::serve {\n\n")
string(APPEND body "const std::vector<PageAsset>& PageAssets()\n{\n    static const std::vector<PageAsset> assets{\n")
foreach(entry "index.html|/|text/html; charset=utf-8" "editor.css|/editor.css|text/css; charset=utf-8"
              "editor.js|/editor.js|text/javascript; charset=utf-8")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 url)
  list(GET parts 2 type)
  file(READ "${SOURCE_DIR}/${file}" content HEX)
  # Every byte as an escape: nothing in the file can end the literal.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" content "${content}")
  string(LENGTH "${content}" length)
  math(EXPR bytes "${length} / 4")
  string(APPEND body "        {\"${url}\", std::string_view(\"${content}\", ${bytes}), \"${type}\"},\n")
endforeach()
string(APPEND body "    };\n    return assets;\n}\n\n} // namespace fig2d::serve\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
