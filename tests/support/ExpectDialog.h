// Answers the modal showing of a dialog of type T with the result of a
// function that may look at and fill the dialog first.
#pragma once

#include <wx/testing.h>

#include <functional>

namespace yol::test {

template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
 public:
  explicit ExpectDialog(std::function<int(T*)> act) : act_(std::move(act)) {}

 protected:
  int OnInvoked(T* dialog) const override { return act_(dialog); }

 private:
  std::function<int(T*)> act_;
};

}  // namespace yol::test
