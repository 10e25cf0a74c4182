#pragma once

#include <QStringList>

// The open-picture dialog's filter: one string of description and pattern-list pairs separated by
// "|", as the program stores it, turned into the name filters of a Qt file dialog.

namespace pyrelux {

inline constexpr char PictureFilter[] =
    "すべてのﾌｧｲﾙ (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|ﾋﾞｯﾄﾏｯﾌﾟ (*.bmp)|*.bmp|"
    "ｱｲｺﾝ (*.ico)|*.ico|ｴﾝﾊﾝｽ ﾒﾀﾌｧｲﾙ (*.emf)|*.emf|ﾒﾀﾌｧｲﾙ (*.wmf)|*.wmf";
// The entry selected the first time the dialog opens, counted from 1.
inline constexpr int PictureFilterIndex = 2;

// Each entry becomes "description (pattern pattern ...)". The description is kept whole; a dialog
// that hides filter details shows exactly it, since Qt strips only the last parenthesised list.
QStringList NameFiltersFromFilter(const QString& filter);

}  // namespace pyrelux
