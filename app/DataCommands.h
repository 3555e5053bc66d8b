// The main window's commands of the Inputs and Outputs menus (command numbers
// 9 to 18), working through the main window's DataWindowHost; file names are
// chosen through a FileChooser. Each handler of the main window calls one.
#pragma once

namespace yol {

class DataWindowHost;
class FileChooser;

// The wildcard of the data-file dialogs.
extern const char* const kTextFilesWildcard;  // "Text Files(*.txt)|*.txt|All files(*.*)|*.*"

// 9: Inputs > Open...: opens a design in a new design window.
void InputOpenCommand(DataWindowHost& host, FileChooser& chooser);
// 10: Inputs > Generate...: generates a design, writes it and opens it.
void InputGenerateCommand(DataWindowHost& host, FileChooser& chooser);
// 11: Rescale column...: maps the selected column onto a range the user gives.
void InputRescaleCommand(DataWindowHost& host);
// 12: Set column to integer.
void InputIntegerCommand(DataWindowHost& host);
// 13: Standardise design: every column onto [0, 1].
void InputStandardiseCommand(DataWindowHost& host);
// 14: Save.
void InputSaveCommand(DataWindowHost& host);
// 15: Save as...
void InputSaveAsCommand(DataWindowHost& host, FileChooser& chooser);
// 16: Copy to clipboard.
void InputCopyCommand(DataWindowHost& host);
// 17: Outputs > Open...: opens the code outputs in a new code-output window.
void OutputOpenCommand(DataWindowHost& host, FileChooser& chooser);
// 18: Outputs > Save.
void OutputSaveCommand(DataWindowHost& host);

}  // namespace yol
