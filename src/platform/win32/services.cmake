# The desktop services of the Windows backend: file dialogs, the opener, notifications and the
# update prompt, added to quorvel_platform.
target_sources(quorvel_platform PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/file_dialog.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/make_update_parts.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/shell_open.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/update_prompt.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/win32_desktop.cpp")
target_link_libraries(quorvel_platform PRIVATE comctl32 shell32 ole32 uuid)
# The toasts need the Windows SDK's WinRT headers (cmake/WinRt.cmake); without them,
# notifications show nothing.
include("${PROJECT_SOURCE_DIR}/cmake/WinRt.cmake")
if(QUORVEL_WINRT_SDK)
  quorvel_winrt_object(toast_object "${CMAKE_CURRENT_LIST_DIR}/toast_notifier.cpp")
  target_sources(quorvel_platform PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/toast_desktop_notifier.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/toast_xml.cpp"
    "${toast_object}")
  target_link_libraries(quorvel_platform PRIVATE runtimeobject)
else()
  message(STATUS "No QUORVEL_WINRT_SDK: the Windows program's notifications show nothing")
  target_sources(quorvel_platform PRIVATE "${CMAKE_CURRENT_LIST_DIR}/silent_notifier.cpp")
endif()
