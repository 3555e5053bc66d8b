#include "app/Placement.h"

#include <wx/display.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>

namespace yol {
namespace {

wxPoint CentredPosition(wxTopLevelWindow* window, wxWindow* over) {
  const wxRect target = over->GetScreenRect();
  const wxSize size = window->GetSize();
  wxPoint p(target.x + (target.width - size.x) / 2, target.y + (target.height - size.y) / 2);
  const int display = wxDisplay::GetFromWindow(over);
  if (display != wxNOT_FOUND) {
    const wxRect area = wxDisplay(display).GetClientArea();
    p.x = std::max(area.x, std::min(p.x, area.GetRight() + 1 - size.x));
    p.y = std::max(area.y, std::min(p.y, area.GetBottom() + 1 - size.y));
  }
  return p;
}

// A few placements by the window manager are undone; later moves are the user's.
constexpr int kReplacements = 3;

// One window kept over the middle of another until the window manager has
// placed it: from its show until it stands centred at its own size once it
// has been activated (which the window manager does after placing it), or
// until a few corrections have been made.
class Keeper : public std::enable_shared_from_this<Keeper> {
 public:
  Keeper(wxTopLevelWindow* window, wxWindow* over)
      : window_(window), over_(over), size_(window->GetSize()),
        clientSize_(window->GetClientSize()) {}

  void Start() {
    auto self = shared_from_this();
    window_->Bind(wxEVT_SHOW, [self](wxShowEvent& e) {
      e.Skip();
      if (e.IsShown()) self->shown_ = true;
    });
    // Our own moves send these too: only the toolkit's and the window
    // manager's are answered.
    window_->Bind(wxEVT_MOVE, [self](wxMoveEvent& e) {
      e.Skip();
      self->Queue(false);
    });
    window_->Bind(wxEVT_SIZE, [self](wxSizeEvent& e) {
      e.Skip();
      self->Queue(false);
    });
    window_->Bind(wxEVT_ACTIVATE, [self](wxActivateEvent& e) {
      e.Skip();
      if (e.GetActive()) self->Queue(true);
    });
  }

 private:
  void Queue(bool activated) {
    if (done_ || moving_ || !shown_) return;
    activated_ = activated_ || activated;
    if (queued_) return;
    queued_ = true;
    // After the toolkit has taken the event in (its idea of the window's
    // position and size is then up to date).
    auto self = shared_from_this();
    window_->CallAfter([self] { self->Check(); });
  }

  void Check() {
    queued_ = false;
    if (done_) return;
    if (!over_ || !window_->IsShown()) {
      Finish();
      return;
    }
    // The toolkit may first map a placeholder of another size: the window
    // is centred once it has its own.
    if (window_->GetSize() != size_ && window_->GetClientSize() != clientSize_) return;
    const wxPoint want = CentredPosition(window_, over_);
    if (window_->GetPosition() != want) {
      if (left_ <= 0) {
        Finish();
        return;
      }
      --left_;
      moving_ = true;
      window_->Move(want);
      moving_ = false;
      return;
    }
    if (activated_) Finish();
  }

  // The handlers stay bound, doing nothing, as long as the window lives.
  void Finish() { done_ = true; }

  wxTopLevelWindow* window_;
  wxWeakRef<wxWindow> over_;
  // The size it opens with; once the toolkit has learnt the frame's size,
  // either the whole size or the client size stays as it was.
  const wxSize size_, clientSize_;
  int left_ = kReplacements;
  bool shown_ = false, activated_ = false, queued_ = false, moving_ = false, done_ = false;
};

}  // namespace

void CentreOver(wxTopLevelWindow* window, wxWindow* over) {
  if (window && over) window->Move(CentredPosition(window, over));
}

void KeepCentredOver(wxTopLevelWindow* window, wxWindow* over) {
  if (!window || !over) return;
  // With its client size set, the toolkit maps the window at once at its
  // size and at the position set here. Otherwise, for the first window of
  // its kind, it first maps a placeholder (a few pixels at the screen's
  // corner) while it learns the size of the window manager's frame, and the
  // window manager keeps the placeholder's position.
  if (!window->IsShown()) window->SetClientSize(window->GetClientSize());
  CentreOver(window, over);
  std::make_shared<Keeper>(window, over)->Start();
}

}  // namespace yol
