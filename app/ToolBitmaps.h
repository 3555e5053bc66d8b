// The toolbar pictures, looked up by resource name.
#pragma once

#include <wx/bitmap.h>
#include <wx/string.h>

namespace yol {

// The 16 x 16 picture of the toolbar resource `name` ("new", "open", "save",
// "print", "edit", "design", "rescaledesign", "stddesign", "copy",
// "intdesign", "run", "help"). An unknown name gives a visible placeholder
// (a red cross on white) of the same size, so a tool is never left without one.
wxBitmap ToolBitmap(const wxString& name);

// True when `name` is one of the resources above.
bool HasToolBitmap(const wxString& name);

}  // namespace yol
