/*
 * Maps a run-time error number to its fixed text by searching a constant table from the top. The
 * table is built at compile time, and the returned view points at a string literal, so it stays
 * valid for the whole run and nobody has to copy or free it. A number without a row gives an empty
 * view, which FailureLine tests for before it chooses its wording.
 */
#include "errors/error_messages.h"

namespace trackr {

namespace {

struct ErrorMessageEntry {
  int code;
  std::string_view message;
};

// The texts are shown as they stand, letter case included.
constexpr ErrorMessageEntry kErrorMessageTable[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {15, "String formula too complex"},
    {16, "Cannot continue"},
    {17, "Function not defined"},
    {18, "No RESUME"},
    {19, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {26, "FOR without NEXT"},
    {27, "Out of paper"},
    {29, "WHILE without WEND"},
    {30, "WEND without WHILE"},
    {33, "Duplicate label"},
    {35, "Subprogram NOT defined"},
    {37, "Argument-count mismatch"},
    {38, "Array NOT defined"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File NOT found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {80, "Feature removed"},
    {81, "Invalid name"},
    {82, "Table not found"},
    {83, "Index not found"},
    {84, "Invalid column"},
    {85, "No current record"},
    {86, "Duplicate value for unique index"},
    {87, "Invalid operation on null index"},
    {88, "Database needs repair"},
};

// Counts the rows at compile time, so a row lost or added by accident stops the build; a
// deliberate change must update the 63 too. A repeated or mistyped number goes unnoticed here.
static_assert(sizeof kErrorMessageTable / sizeof kErrorMessageTable[0] == 63);

}  // namespace

std::string_view ErrorMessage(int code) {
  // The first matching row wins, so the order of rows would matter only if a number appeared
  // twice. The numbers have gaps: 20 matches no row and falls through to the empty view.
  for (const auto& entry : kErrorMessageTable) {
    if (entry.code == code) return entry.message;
  }
  return {};
}

}  // namespace trackr
