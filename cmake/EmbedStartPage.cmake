# The start page and the window icon, compiled into the program.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
set(QUORVEL_START_PAGE_FILES index.html start.css start.js mark.svg)
set(QUORVEL_START_PAGE_CPP "${CMAKE_BINARY_DIR}/generated/start_page_files.cpp")
list(TRANSFORM QUORVEL_START_PAGE_FILES PREPEND "${PROJECT_SOURCE_DIR}/dist/" OUTPUT_VARIABLE _start_page_inputs)
add_custom_command(
  OUTPUT "${QUORVEL_START_PAGE_CPP}"
  COMMAND embed start-page "${QUORVEL_START_PAGE_CPP}" "${PROJECT_SOURCE_DIR}/dist"
          "CLOUD_ORIGIN=${QUORVEL_CLOUD_ORIGIN}" -- ${QUORVEL_START_PAGE_FILES}
  DEPENDS embed ${_start_page_inputs}
  COMMENT "Embedding the start page"
  VERBATIM)

set(QUORVEL_WINDOW_ICON_CPP "${CMAKE_BINARY_DIR}/generated/window_icon.cpp")
add_custom_command(
  OUTPUT "${QUORVEL_WINDOW_ICON_CPP}"
  COMMAND embed bytes "${QUORVEL_WINDOW_ICON_CPP}" k_window_icon_png "${PROJECT_SOURCE_DIR}/icons/128x128.png"
  DEPENDS embed "${PROJECT_SOURCE_DIR}/icons/128x128.png"
  COMMENT "Embedding the window icon"
  VERBATIM)

# The scripts injected into every page.
set(QUORVEL_PAGE_SCRIPTS core.js isolated.js dialog.js fs.js notification.js opener.js updater.js window_state.js)
set(QUORVEL_PAGE_SCRIPTS_CPP "${CMAKE_BINARY_DIR}/generated/page_scripts.cpp")
list(TRANSFORM QUORVEL_PAGE_SCRIPTS PREPEND "${PROJECT_SOURCE_DIR}/src/bridge/js/" OUTPUT_VARIABLE _page_script_inputs)
add_custom_command(
  OUTPUT "${QUORVEL_PAGE_SCRIPTS_CPP}"
  COMMAND embed scripts "${QUORVEL_PAGE_SCRIPTS_CPP}" "${PROJECT_SOURCE_DIR}/src/bridge/js" ${QUORVEL_PAGE_SCRIPTS}
  DEPENDS embed ${_page_script_inputs}
  COMMENT "Embedding the page scripts"
  VERBATIM)
