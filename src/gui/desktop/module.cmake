scrivora_module(gui_desktop
  SOURCES
    desktop_identity.cpp desktop_identity.h
    desktop_notifier.cpp desktop_notifier.h
    notifications_proxy.h
    program_end.cpp program_end.h
    single_instance.cpp single_instance.h
    termination_signal.cpp termination_signal.h
  LINKS scrivora_gui_common scrivora_tougao_api_engine Qt6::DBus)
# The window icon ships inside the binary.
qt_add_resources(scrivora_gui_desktop "scrivora_icons" PREFIX "/" BASE "${PROJECT_SOURCE_DIR}/resources" FILES
  "${PROJECT_SOURCE_DIR}/resources/icons/hicolor/16x16/com.scrivora.Client.png"
  "${PROJECT_SOURCE_DIR}/resources/icons/hicolor/32x32/com.scrivora.Client.png"
  "${PROJECT_SOURCE_DIR}/resources/icons/hicolor/48x48/com.scrivora.Client.png"
  "${PROJECT_SOURCE_DIR}/resources/icons/hicolor/64x64/com.scrivora.Client.png"
  "${PROJECT_SOURCE_DIR}/resources/icons/hicolor/128x128/com.scrivora.Client.png"
  "${PROJECT_SOURCE_DIR}/resources/icons/hicolor/256x256/com.scrivora.Client.png")
# And decoded, for the start (cmake/PreparedImages.cmake).
set(icon_sizes "")
foreach(size 16 32 48 64 128 256)
  list(APPEND icon_sizes "icons/hicolor/${size}x${size}/com.scrivora.Client.png@${size}x${size}")
endforeach()
scrivora_prepare_images(scrivora_gui_desktop "scrivora_prepared_icons" IMAGES ${icon_sizes})
# So does Qt's Chinese translation of its own texts (message-box buttons, the
# file dialog): every platform then shows them in Chinese, whatever its
# language and whatever translations it has installed.
set(SCRIVORA_QTBASE_ZH_CN_QM "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_zh_CN.qm"
    CACHE FILEPATH "Qt's Chinese translation of qtbase (Debian: qt6-translations-l10n)")
if(NOT EXISTS "${SCRIVORA_QTBASE_ZH_CN_QM}")
  message(FATAL_ERROR "${SCRIVORA_QTBASE_ZH_CN_QM} not found: install qt6-translations-l10n or set SCRIVORA_QTBASE_ZH_CN_QM")
endif()
configure_file("${SCRIVORA_QTBASE_ZH_CN_QM}" "${PROJECT_BINARY_DIR}/qt_translations/translations/qtbase_zh_CN.qm" COPYONLY)
qt_add_resources(scrivora_gui_desktop "scrivora_qt_translations" PREFIX "/" BASE "${PROJECT_BINARY_DIR}/qt_translations"
  FILES "${PROJECT_BINARY_DIR}/qt_translations/translations/qtbase_zh_CN.qm")
