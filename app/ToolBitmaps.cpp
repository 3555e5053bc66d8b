/*
 * Turns a toolbar resource name into a bitmap built from XPM picture data compiled into the
 * program. Names are found by a linear search of a fixed name table. ToolBitmap falls back to the
 * built-in red-cross picture for any name not in the table, and HasToolBitmap reports whether the
 * table holds the name.
 */
#include "app/ToolBitmaps.h"

#include "resources/copy.xpm"
#include "resources/design.xpm"
#include "resources/edit.xpm"
#include "resources/help.xpm"
#include "resources/intdesign.xpm"
#include "resources/new.xpm"
#include "resources/open.xpm"
#include "resources/print.xpm"
#include "resources/rescaledesign.xpm"
#include "resources/run.xpm"
#include "resources/save.xpm"
#include "resources/stddesign.xpm"

namespace yol {
namespace {

// Shown for a name that has no picture.
const char* const missing_xpm[] = {
    "16 16 3 1",        ". c #FFFFFF",      "k c #202020",      "r c #D01010",
    "kkkkkkkkkkkkkkkk", "k..............k", "k.rr........rr.k", "k.rrr......rrr.k",
    "k..rrr....rrr..k", "k...rrr..rrr...k", "k....rrrrrr....k", "k.....rrrr.....k",
    "k.....rrrr.....k", "k....rrrrrr....k", "k...rrr..rrr...k", "k..rrr....rrr..k",
    "k.rrr......rrr.k", "k.rr........rr.k", "k..............k", "kkkkkkkkkkkkkkkk",
};

// Pairs a resource name with its compiled-in XPM rows.
struct Resource {
  const char* name;
  const char* const* xpm;
};

const Resource kResources[] = {
    {"new", new_xpm},
    {"open", open_xpm},
    {"save", save_xpm},
    {"print", print_xpm},
    {"edit", edit_xpm},
    {"design", design_xpm},
    {"rescaledesign", rescaledesign_xpm},
    {"stddesign", stddesign_xpm},
    {"copy", copy_xpm},
    {"intdesign", intdesign_xpm},
    {"run", run_xpm},
    {"help", help_xpm},
};

// Compares name exactly (case-sensitive) with each entry in table order and returns the first
// match's data, or nullptr when none matches.
const char* const* FindXpm(const wxString& name) {
  for (const Resource& r : kResources)
    if (name == r.name) return r.xpm;
  return nullptr;
}

}  // namespace

wxBitmap ToolBitmap(const wxString& name) {
  const char* const* xpm = FindXpm(name);
  // The fallback means the bitmap is always built from real picture data, whatever the name.
  return wxBitmap(xpm ? xpm : missing_xpm);
}

// Uses the same lookup as ToolBitmap, so the two always agree on which names are known.
bool HasToolBitmap(const wxString& name) { return FindXpm(name) != nullptr; }

}  // namespace yol
