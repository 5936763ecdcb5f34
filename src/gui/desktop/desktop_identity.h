// How the program presents itself to the desktop: the desktop entry it
// belongs to, its window icon, and Qt's own texts (the buttons of message
// boxes, the file-open dialog) in Chinese like the rest of the window.
#pragma once

class QApplication;
class QIcon;

// The desktop entry's name without ".desktop"; the installed entry, icon and
// AppStream file all carry it.
inline constexpr const char* kDesktopFileName = "com.scrivora.Client";

// Everything below, once, right after the application object exists.
void present_to_desktop(QApplication& app);

// The program's icon in every size it ships (16 to 256 px).
QIcon program_icon();

// Loads Qt's Chinese translation, which ships inside the program, whatever
// the system's language. False when it cannot be loaded (the English texts
// stay). Installing it twice does nothing the second time.
bool install_qt_chinese_translation();
