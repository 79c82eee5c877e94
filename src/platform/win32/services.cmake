# The desktop services of the Windows backend: file dialogs, the opener, notifications and the
# update prompt, added to quorvel_platform.
option(QUORVEL_WINDOWS_TOASTS "Show toasts through Windows.UI.Notifications (needs the Windows SDK's WinRT headers)" OFF)

target_sources(quorvel_platform PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/shell_open.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/update_prompt.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/win32_desktop.cpp")
target_link_libraries(quorvel_platform PRIVATE comctl32 shell32 ole32 uuid)
if(QUORVEL_WINDOWS_TOASTS)
  target_sources(quorvel_platform PRIVATE "${CMAKE_CURRENT_LIST_DIR}/toast_notifier.cpp")
  target_link_libraries(quorvel_platform PRIVATE runtimeobject)
else()
  target_sources(quorvel_platform PRIVATE "${CMAKE_CURRENT_LIST_DIR}/silent_notifier.cpp")
endif()
