#pragma once
// The grid of the position sortings (of the staffing table and of the arrangement): the new
// number, the old number, the position's code and its name; whole rows are moved.
class QAbstractButton;
class QWidget;

namespace qz {
class StringGrid;
}

namespace qz {

// Whole rows selected, the heading row " N/п новый ", " N/п старый ", " Nдл " and `nameTitle`, each
// column as wide as its title, the numbers right-aligned, rows as high as the font needs.
void setUpSortingGrid(StringGrid& sg, const char* nameTitle);

// Moves the position of the current row `step` rows away among the `count` rows under the heading:
// old number, code and name (with the objects of their cells) change places, the new numbers stay
// top to bottom; the moved position stays current. Nothing beyond the rows.
void moveSortedPosition(StringGrid& sg, int count, int step);

// The ↑ and ↓ buttons of a sorting form: reached by Tab, their keys in their tool tips, and Ctrl+Up /
// Ctrl+Down anywhere in the form press them.
void setUpSortingButtons(QWidget& form, QAbstractButton& up, QAbstractButton& down);

}  // namespace qz
