# The desktop services of the Windows backend: file dialogs, the opener, notifications and the
# update prompt, added to quorvel_platform.
set(QUORVEL_WINRT_HEADERS "" CACHE PATH
    "Folder of the Windows SDK's WinRT headers (windows.ui.notifications.h); empty: no toasts, notifications show nothing")

target_sources(quorvel_platform PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/make_update_parts.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/shell_open.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/update_prompt.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/win32_desktop.cpp")
target_link_libraries(quorvel_platform PRIVATE comctl32 shell32 ole32 uuid)
if(QUORVEL_WINRT_HEADERS)
  target_sources(quorvel_platform PRIVATE "${CMAKE_CURRENT_LIST_DIR}/toast_notifier.cpp")
  set_property(SOURCE "${CMAKE_CURRENT_LIST_DIR}/toast_notifier.cpp" APPEND PROPERTY
    INCLUDE_DIRECTORIES "${QUORVEL_WINRT_HEADERS}")
  target_link_libraries(quorvel_platform PRIVATE runtimeobject)
else()
  target_sources(quorvel_platform PRIVATE "${CMAKE_CURRENT_LIST_DIR}/silent_notifier.cpp")
endif()
