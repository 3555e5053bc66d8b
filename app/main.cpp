/*
 * Defines the program's entry point, which starts the wxWidgets application NorvoApp.
 */
#include "app/NorvoApp.h"

wxIMPLEMENT_APP(yol::NorvoApp);
