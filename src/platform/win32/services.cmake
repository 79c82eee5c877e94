# The desktop services of the Windows backend: file dialogs, the opener, notifications and the
# update prompt. Included by this folder's CMakeLists.txt.
option(QUORVEL_WINDOWS_TOASTS "Show toasts through Windows.UI.Notifications (needs the Windows SDK's WinRT headers)" OFF)

set(QUORVEL_WIN32_SERVICE_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/shell_open.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/update_prompt.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/win32_desktop.cpp")
if(QUORVEL_WINDOWS_TOASTS)
  list(APPEND QUORVEL_WIN32_SERVICE_SOURCES "${CMAKE_CURRENT_LIST_DIR}/toast_notifier.cpp")
  set(QUORVEL_WIN32_TOAST_LIBS runtimeobject)
else()
  list(APPEND QUORVEL_WIN32_SERVICE_SOURCES "${CMAKE_CURRENT_LIST_DIR}/silent_notifier.cpp")
  set(QUORVEL_WIN32_TOAST_LIBS "")
endif()
set(QUORVEL_WIN32_SERVICE_LIBS comctl32 shell32 ole32 uuid ${QUORVEL_WIN32_TOAST_LIBS})
