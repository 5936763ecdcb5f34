// The program's colours, each named once by what it paints. Style sheets take
// the hex text as it is (QString::arg and concatenation accept a
// QLatin1StringView); code that paints takes to_qcolor() of it.
#pragma once

#include <QColor>
#include <QLatin1StringView>

// The main window behind its strips.
inline constexpr QLatin1StringView kWindowBackground{"#F5F9FF"};
// The strips, the table, the log and the work-file dialog; also the text on
// the blue buttons.
inline constexpr QLatin1StringView kPanelWhite{"#FFFFFF"};
// The heading rows of the plan table and the activity log.
inline constexpr QLatin1StringView kHeadingBackground{"#F8F8F8"};
// The headings' text, and the plan rows not being submitted.
inline constexpr QLatin1StringView kTextBlack{"#000000"};
// The user's text in a field; the work-file dialog's heading and labels.
inline constexpr QLatin1StringView kTextDark{"#333333"};
// Quieter text: the activity log, the dialog's file paths, 清空记录.
inline constexpr QLatin1StringView kSecondaryTextGrey{"#666666"};
// A field's placeholder, shown as its text until the field gains the focus.
inline constexpr QLatin1StringView kPlaceholderGrey{"#AEAEAE"};
// The text of a button that cannot be pressed.
inline constexpr QLatin1StringView kDisabledTextGrey{"#A3A3A3"};
// What asks for the author's eye: the title, the dialog's hint and the plan
// rows being submitted.
inline constexpr QLatin1StringView kHintOrange{"#FF6600"};
// The links and the filled buttons, the logo's own blue.
inline constexpr QLatin1StringView kAccentBlue{"#2DA9FA"};
// The text of the work-file dialog's white buttons (点击选择, 测试投稿).
inline constexpr QLatin1StringView kFlatButtonBlue{"#10AEFF"};
// A field's 1 px ring at rest and while it has the focus.
inline constexpr QLatin1StringView kFieldBorderGrey{"#F2F2F2"};
inline constexpr QLatin1StringView kFieldFocusBlue{"#5EBCFB"};
// Just off white: the flat scrollbar's trough and every second plan row.
inline constexpr QLatin1StringView kFaintGrey{"#FCFCFC"};
// The selected plan row, and the line around it while the table has the
// keyboard focus (the fields' focus blue).
inline constexpr QLatin1StringView kSelectedRowBlue{"#E3F3FE"};
// The flat scrollbar's slider.
inline constexpr QLatin1StringView kSliderGrey{"#E5E5E5"};

inline QColor to_qcolor(QLatin1StringView named) noexcept { return QColor::fromString(named); }
