# Builds the page with Vite into the build tree and turns the result into the
# embedded-file table of the program.
add_executable(embed_files tools/embed_files.cpp)
target_link_libraries(embed_files PRIVATE PkgConfig::BROTLI)

file(GLOB_RECURSE KESTRIO_WEB_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/web/src/*.js ${CMAKE_SOURCE_DIR}/web/src/*.css ${CMAKE_SOURCE_DIR}/web/index.html)
set(KESTRIO_WEB_DIST ${CMAKE_BINARY_DIR}/web-dist)
set(KESTRIO_EMBEDDED_CPP ${CMAKE_BINARY_DIR}/embedded_files.cpp)

# The three Roboto faces come from the system's font package and are bundled
# with the page, which fetches them when it builds the examination PDF.
set(KESTRIO_ROBOTO_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set(KESTRIO_FONTS)
foreach(face Regular Bold Italic)
  set(out ${CMAKE_SOURCE_DIR}/web/src/fonts/Roboto-${face}.ttf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy ${KESTRIO_ROBOTO_DIR}/Roboto-${face}.ttf ${out}
    DEPENDS ${KESTRIO_ROBOTO_DIR}/Roboto-${face}.ttf)
  list(APPEND KESTRIO_FONTS ${out})
endforeach()

add_custom_command(
  OUTPUT ${KESTRIO_WEB_DIST}/index.html
  COMMAND npx vite build --logLevel warn --emptyOutDir --outDir ${KESTRIO_WEB_DIST}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/web
  DEPENDS ${KESTRIO_WEB_INPUTS} ${KESTRIO_FONTS} ${CMAKE_SOURCE_DIR}/web/vite.config.js ${CMAKE_SOURCE_DIR}/web/package-lock.json
  COMMENT "Building the page")
add_custom_command(
  OUTPUT ${KESTRIO_EMBEDDED_CPP}
  COMMAND embed_files ${KESTRIO_EMBEDDED_CPP} ${KESTRIO_WEB_DIST}
  DEPENDS embed_files ${KESTRIO_WEB_DIST}/index.html
  COMMENT "Embedding the page")
set(KESTRIO_EMBEDDED_SOURCES ${KESTRIO_EMBEDDED_CPP})
