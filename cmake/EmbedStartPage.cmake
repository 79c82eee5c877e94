# The start page, compiled into the program on its own (an object library per page),
# so that a test build can embed another page without rebuilding anything else.
#
#   quorvel_start_page_object(TARGET DIR FILE...)
#
# embeds FILE... of DIR (served as /FILE) into TARGET, which defines
# startpage::embedded_start_page(). Every program linking quorvel_core links exactly
# one such target.
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
function(quorvel_start_page_object target dir)
  set(files ${ARGN})
  set(out "${CMAKE_BINARY_DIR}/generated/${target}.cpp")
  list(TRANSFORM files PREPEND "${dir}/" OUTPUT_VARIABLE inputs)
  add_custom_command(
    OUTPUT "${out}"
    COMMAND embed start-page "${out}" "${dir}" "CLOUD_ORIGIN=${QUORVEL_CLOUD_ORIGIN}" -- ${files}
    DEPENDS embed ${inputs}
    COMMENT "Embedding the start page of ${dir}"
    VERBATIM)
  add_library(${target} OBJECT "${out}")
  target_link_libraries(${target} PRIVATE quorvel_core quorvel_warnings)
endfunction()

# The window icon, compiled into the core.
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
